/*
 * The body of sendKey is empty, so calling it has no effect.
 */
#include "KeyboardForwarder.h"

KeyboardForwarder::KeyboardForwarder(QObject *parent)
    : QObject(parent)
{
}

void KeyboardForwarder::sendKey(const QString &)
{
}
