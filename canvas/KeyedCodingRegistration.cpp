/*
 * Makes the coding pointer types known to Qt by name; the asterisk is part of the name, so a
 * lookup has to include it.
 */
#include "KeyedCodingRegistration.h"

#include "CodingColor.h"
#include "CodingUrl.h"
#include "CodingUuid.h"

#include <QMetaType>

void registerKeyedCodingMetaTypes()
{
    qRegisterMetaType<CodingColor *>("CodingColor*");
    qRegisterMetaType<CodingUrl *>("CodingUrl*");
    qRegisterMetaType<CodingUuid *>("CodingUuid*");
}
