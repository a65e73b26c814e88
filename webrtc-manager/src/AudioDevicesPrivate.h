/*
 * Plain state behind AudioDevices, which accesses the flags directly and emits the change signals
 * itself.
 */
#pragma once

#include <QObject>

class AudioDevicesPrivate : public QObject
{
    Q_OBJECT

public:
    explicit AudioDevicesPrivate(QObject *parent = nullptr);

    bool canHandleAudioRouting = true;
    bool handleAudioRouting = false;
};
