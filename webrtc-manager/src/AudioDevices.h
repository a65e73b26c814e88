#pragma once

#include <QObject>

class AudioDevicesPrivate;

// Whether the laptop's own sound output can be routed into the stream it sends, and through
// which recording device. Routing means recording from a device that carries the output (a
// monitor of the sound card); without one, shared streams carry at most the default microphone.
// GUI thread only.
class AudioDevices : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canHandleAudioRouting READ canHandleAudioRouting NOTIFY canHandleAudioRoutingChanged)
    Q_PROPERTY(bool handleAudioRouting READ handleAudioRouting WRITE setHandleAudioRouting NOTIFY handleAudioRoutingChanged)

public:
    explicit AudioDevices(QObject *parent = nullptr);
    ~AudioDevices() override;

    bool canHandleAudioRouting() const;
    bool handleAudioRouting() const;
    void setHandleAudioRouting(bool handle);

    // The recording-device index of the device that carries the sound output; 0 when there is
    // none. Asks the audio device module afresh on every call (devices come and go).
    int audioRoutingDeviceIndex() const;

    // The recording devices' names, in the module's index order (empty without a device).
    static QStringList recordingDeviceNames();

Q_SIGNALS:
    void canHandleAudioRoutingChanged();
    void handleAudioRoutingChanged();

private:
    AudioDevicesPrivate *d;
};
