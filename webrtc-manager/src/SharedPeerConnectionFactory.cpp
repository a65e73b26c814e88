#include "SharedPeerConnectionFactory.h"

#include "CpuBoundVideoEncoderFactory.h"
#include "WebRTCLogSink.h"
#include "WebRTCLogging.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <api/audio_codecs/audio_decoder_factory_template.h>
#include <api/audio_codecs/audio_encoder_factory_template.h>
#include <api/audio_codecs/g711/audio_decoder_g711.h>
#include <api/audio_codecs/g711/audio_encoder_g711.h>
#include <api/audio_codecs/g722/audio_decoder_g722.h>
#include <api/audio_codecs/g722/audio_encoder_g722.h>
#include <api/audio_codecs/opus/audio_decoder_opus.h>
#include <api/audio_codecs/opus/audio_encoder_opus.h>
#include <api/create_peerconnection_factory.h>
#include <api/task_queue/default_task_queue_factory.h>
#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>
#include <modules/audio_device/include/audio_device.h>
#include <openssl/crypto.h>
#include <system_wrappers/include/field_trial.h>

namespace {

// The library's threads are never stopped (see instance()): while the process exits, a connection
// that nobody closed (no orderly quit ran, as in a test program) may still ping and handshake, so
// the crypto library must not free its locks and tables at exit.
// This has to run before anything else in the process initialises the crypto library.
const bool cryptoKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// The library's built-in audio factories come without Opus in this build; Opus is what every
// other end of ours negotiates first.
rtc::scoped_refptr<webrtc::AudioEncoderFactory> audioEncoderFactory()
{
    return webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus, webrtc::AudioEncoderG722,
                                             webrtc::AudioEncoderG711>();
}

rtc::scoped_refptr<webrtc::AudioDecoderFactory> audioDecoderFactory()
{
    return webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus, webrtc::AudioDecoderG722,
                                             webrtc::AudioDecoderG711>();
}

// A receiver waits with each frame for as long as its jitter estimate says, and by default that
// estimate scales with the largest frame the stream ever brought, forgotten only over minutes. The
// first key frame of a busy screen (a page of text) is many times a later frame, so every frame of
// a scrolling page or a video waited over a hundred milliseconds for a key frame long gone. The
// 95th percentile of the last 300 frames' sizes (ten seconds of a cast) follows what is being sent
// now; a lone large frame still arrives late, once, instead of holding back every frame after it.
//
// A screen's packets leave at the pace of the bandwidth estimate itself by default (factor 1.0 of
// the library's screen-sharing settings, the rest of which stay as they are). Held to the casting
// bandwidth, a busy screen then uses most of that pace: each frame takes 10 to 20 ms to
// go out, and a queue left by a moment's stall drains only slowly. Two and a half times the
// estimate, its congestion controller's own default pace, lets a frame out in a few milliseconds.
constexpr char fieldTrialsText[] =
    "WebRTC-JitterEstimatorConfig/max_frame_size_percentile:0.95,frame_size_window:300/"
    "WebRTC-ProbingScreenshareBwe/2.5,2875,80,40,-60,3/";

// Connections still closing when the program ends close before the library's threads go.
void awaitClosingsAtExit()
{
    SharedPeerConnectionFactory::instance()->awaitClosings();
}

std::unique_ptr<rtc::Thread> startThread(std::unique_ptr<rtc::Thread> thread, const char *name)
{
    thread->SetName(name, nullptr);
    thread->Start();
    return thread;
}

}

SharedPeerConnectionFactory *SharedPeerConnectionFactory::instance()
{
    // Never deleted: the library's threads must not be torn down by static destruction at exit,
    // when objects that still call into them may be alive.
    static SharedPeerConnectionFactory *const shared = new SharedPeerConnectionFactory;
    return shared;
}

SharedPeerConnectionFactory::SharedPeerConnectionFactory() = default;

SharedPeerConnectionFactory::~SharedPeerConnectionFactory()
{
    awaitClosings();
    QMutexLocker locker(&m_mutex);
    releaseAudioDeviceModule();
    m_factory = nullptr;
    m_signalThreadPointer = nullptr;
    m_workerThreadPointer = nullptr;
    m_networkThreadPointer = nullptr;
    m_closeThreadPointer = nullptr;
    m_closeThread.reset();
    m_networkThread.reset();
    m_workerThread.reset();
    m_signalThread.reset();
}

rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> SharedPeerConnectionFactory::peerConnectionFactory()
{
    QMutexLocker locker(&m_mutex);
    if (m_factory)
        return m_factory;
    if (m_shutDown) {
        qCWarning(lcWebRTC, "Factory Error: No factory is made once the media layer was shut down");
        return nullptr;
    }

    qCDebug(lcWebRTC, "Factory: Creating factory");
    if (!m_signalThread)
        startThreads();

    createAudioDeviceModule();
    m_factory = webrtc::CreatePeerConnectionFactory(
        m_networkThread.get(), m_workerThread.get(), m_signalThread.get(), m_audioDeviceModule,
        audioEncoderFactory(), audioDecoderFactory(),
        std::make_unique<CpuBoundVideoEncoderFactory>(webrtc::CreateBuiltinVideoEncoderFactory()),
        webrtc::CreateBuiltinVideoDecoderFactory(), nullptr, nullptr);
    if (!m_factory) {
        qCCritical(lcWebRTC, "Factory Error: The library refused to create a peer-connection factory");
        releaseAudioDeviceModule();
        return nullptr;
    }

    // The voice engine selects the default devices while the factory is built, so a stored
    // choice only takes effect afterwards.
    if (m_recordingDevice != 0 && m_audioDeviceModule) {
        const int index = m_recordingDevice;
        const int32_t result = m_workerThread->BlockingCall(
            [this, index] { return m_audioDeviceModule->SetRecordingDevice(uint16_t(index)); });
        if (result != 0)
            qCWarning(lcWebRTC, "Factory Error: Could not select recording device %d", index);
    }
    return m_factory;
}

void SharedPeerConnectionFactory::startThreads()
{
    WebRTCLogSink::install();
    // Read by the library whenever it makes a stream, so set before anything is made; the text
    // stays, as the library keeps only the pointer.
    webrtc::field_trial::InitFieldTrialsFromString(fieldTrialsText);
    m_signalThread = startThread(rtc::Thread::Create(), "signal_thread");
    m_networkThread = startThread(rtc::Thread::CreateWithSocketServer(), "network_thread");
    m_workerThread = startThread(rtc::Thread::Create(), "worker_thread");
    m_closeThread = startThread(rtc::Thread::Create(), "close_thread");
    m_taskQueueFactory = webrtc::CreateDefaultTaskQueueFactory();
    m_signalThreadPointer = m_signalThread.get();
    m_networkThreadPointer = m_networkThread.get();
    m_workerThreadPointer = m_workerThread.get();
    m_closeThreadPointer = m_closeThread.get();
    qAddPostRoutine(awaitClosingsAtExit);
}

void SharedPeerConnectionFactory::createAudioDeviceModule()
{
    // The module checks that it is made, used and released on the worker thread.
    m_workerThread->BlockingCall([this] {
        m_audioDeviceModule = webrtc::AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio,
                                                                m_taskQueueFactory.get());
    });
    if (!m_audioDeviceModule)
        qCWarning(lcWebRTC, "Factory Error: No audio device module; the library makes its own");
}

void SharedPeerConnectionFactory::releaseAudioDeviceModule()
{
    if (!m_workerThread)
        return;
    m_workerThread->BlockingCall([this] { m_audioDeviceModule = nullptr; });
}

void SharedPeerConnectionFactory::destroyAudioDeviceModule()
{
    // The connections still closing use the module until they are gone.
    awaitClosings();
    QMutexLocker locker(&m_mutex);
    if (!m_factory)
        return;
    releaseAudioDeviceModule();
    m_factory = nullptr;
}

void SharedPeerConnectionFactory::shutdown()
{
    // Every connection closed before the end has closed for real: the other sides hear it.
    awaitClosings();
    QMutexLocker locker(&m_mutex);
    if (m_shutDown)
        return;
    m_shutDown = true;
    qCDebug(lcWebRTC, "Factory: Shutting down");
    releaseAudioDeviceModule();
    m_factory = nullptr;
    // Last: the lines of the release above still reach the log.
    WebRTCLogSink::uninstall();
}

void SharedPeerConnectionFactory::closeElsewhere(std::function<void()> closing)
{
    rtc::Thread *thread = m_closeThreadPointer.load();
    if (!thread) {
        closing();
        return;
    }
    thread->PostTask(std::move(closing));
}

void SharedPeerConnectionFactory::awaitClosings()
{
    rtc::Thread *thread = m_closeThreadPointer.load();
    if (thread && !thread->IsCurrent())
        thread->BlockingCall([] {});
}

bool SharedPeerConnectionFactory::isShutDown() const
{
    QMutexLocker locker(&m_mutex);
    return m_shutDown;
}

void SharedPeerConnectionFactory::setRecordingDevice(int index)
{
    QMutexLocker locker(&m_mutex);
    if (m_audioDeviceModule) {
        qCWarning(lcWebRTC, "Factory Error: Switching audio input device after ADM has already been created");
        return;
    }
    m_recordingDevice = index;
}

int SharedPeerConnectionFactory::recordingDevice() const
{
    QMutexLocker locker(&m_mutex);
    return m_recordingDevice;
}

bool SharedPeerConnectionFactory::hasFactory() const
{
    QMutexLocker locker(&m_mutex);
    return bool(m_factory);
}

const char *SharedPeerConnectionFactory::fieldTrials()
{
    return fieldTrialsText;
}

rtc::Thread *SharedPeerConnectionFactory::signalingThread() const
{
    return m_signalThreadPointer.load();
}

rtc::Thread *SharedPeerConnectionFactory::workerThread() const
{
    return m_workerThreadPointer.load();
}

rtc::Thread *SharedPeerConnectionFactory::networkThread() const
{
    return m_networkThreadPointer.load();
}
