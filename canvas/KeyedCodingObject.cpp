/*
 * Supplies the defaults: no class name, and nothing to do after decoding.
 */
#include "KeyedCodingObject.h"

// Although pure virtual, the destructor needs a body, because derived destructors call it.
KeyedCodingObject::~KeyedCodingObject() = default;

QString KeyedCodingObject::className() const
{
    return {};
}

void KeyedCodingObject::finishDecoding() {}
