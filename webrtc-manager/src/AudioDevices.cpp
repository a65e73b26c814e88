#include "AudioDevices.h"

#include "AudioDevicesPrivate.h"
#include "WebRTCLogging.h"

#include <QStringList>

#include <api/task_queue/default_task_queue_factory.h>
#include <modules/audio_device/include/audio_device.h>
#include <rtc_base/thread.h>

#include <memory>

AudioDevices::AudioDevices(QObject *parent)
    : QObject(parent)
    , d(new AudioDevicesPrivate)
{
}

AudioDevices::~AudioDevices()
{
    delete d;
}

bool AudioDevices::canHandleAudioRouting() const
{
    return d->canHandleAudioRouting;
}

bool AudioDevices::handleAudioRouting() const
{
    return d->handleAudioRouting;
}

void AudioDevices::setHandleAudioRouting(bool handle)
{
    if (d->handleAudioRouting == handle)
        return;
    d->handleAudioRouting = handle;
    Q_EMIT handleAudioRoutingChanged();
}

QStringList AudioDevices::recordingDeviceNames()
{
    // A module and a thread of our own, only to enumerate: asking the shared factory would make
    // its module now, after which the recording device can no longer be chosen for it. The
    // library checks that a module is made, used and released on one thread.
    std::unique_ptr<rtc::Thread> thread = rtc::Thread::Create();
    thread->SetName("audio_devices", nullptr);
    if (!thread->Start())
        return {};
    const QStringList names = thread->BlockingCall([] {
        QStringList found;
        std::unique_ptr<webrtc::TaskQueueFactory> taskQueues = webrtc::CreateDefaultTaskQueueFactory();
        rtc::scoped_refptr<webrtc::AudioDeviceModule> module =
            webrtc::AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, taskQueues.get());
        if (!module || module->Init() != 0) {
            qCDebug(lcWebRTC, "Audio: no audio device module to list recording devices");
            return found;
        }
        const int16_t count = module->RecordingDevices();
        for (int16_t index = 0; index < count; ++index) {
            char name[webrtc::kAdmMaxDeviceNameSize] = {};
            char guid[webrtc::kAdmMaxGuidSize] = {};
            if (module->RecordingDeviceName(uint16_t(index), name, guid) != 0)
                name[0] = 0;
            found.append(QString::fromUtf8(name));
        }
        module->Terminate();
        return found;
    });
    thread->Stop();
    return names;
}

int AudioDevices::audioRoutingDeviceIndex() const
{
    // The sound server offers the output as a recording device named after it ("Monitor of ...").
    const QStringList names = recordingDeviceNames();
    for (int index = 1; index < names.size(); ++index) {
        if (names.at(index).startsWith(QLatin1String("Monitor of"), Qt::CaseInsensitive))
            return index;
    }
    return 0;
}
