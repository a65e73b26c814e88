/*
 * Only hands the parent to QObject; the flags start from their in-class initialisers.
 */
#include "AudioDevicesPrivate.h"

AudioDevicesPrivate::AudioDevicesPrivate(QObject *parent)
    : QObject(parent)
{
}
