/*
 * Gives the class around the enum a constructor that only passes its parent on.
 */
#include "AccessControlType.h"

AccessControlType::AccessControlType(QObject *parent)
    : QObject(parent)
{
}
