#pragma once

#include <QMutex>
#include <QObject>

#include <api/peer_connection_interface.h>
#include <api/scoped_refptr.h>
#include <rtc_base/thread.h>

#include <atomic>
#include <functional>
#include <memory>

namespace webrtc {
class AudioDeviceModule;
class TaskQueueFactory;
}

// The process-wide holder of WebRTC's three threads and of the one native peer-connection
// factory: every peer connection and every local source and track of the process is made
// through it, so all media share one set of threads, codecs and one audio device module.
//
// The threads ("signal_thread", "network_thread", "worker_thread", and "close_thread" of its own,
// where peer connections close) come with the first factory request and stay for the life of the
// process. The factory can be dropped with
// destroyAudioDeviceModule and is rebuilt on the same threads at the next request, until
// shutdown ends the layer for good.
class SharedPeerConnectionFactory : public QObject
{
    Q_OBJECT

public:
    // Created on first call, without a parent, never deleted while the process runs.
    static SharedPeerConnectionFactory *instance();

    // The native factory (a new reference for the caller); builds threads and factory on first
    // use and after destroyAudioDeviceModule. Null when the library refuses to build one, and
    // after shutdown.
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> peerConnectionFactory();

    // Releases the audio device module on worker_thread (blocking until done), then the
    // factory. The threads stay.
    void destroyAudioDeviceModule();

    // The end of the layer at quit, after every peer connection was closed: the library's log
    // lines are detached from Qt's logger, the audio device module and the factory go, and no
    // factory is made again. The threads stay, idle: objects released later still hand their
    // native parts to them to be destroyed there.
    void shutdown();
    bool isShutDown() const;

    // Refused with a warning while an audio device module exists (after the first factory
    // request and before destroyAudioDeviceModule); the index is applied to the next module.
    void setRecordingDevice(int index);
    int recordingDevice() const;

    // True while a native factory is kept.
    bool hasFactory() const;

    // The library's field trials this layer sets for the whole process, before its threads start.
    static const char *fieldTrials();

    // The library's threads, null until the first factory request. Lock-free: callable from
    // the library's own threads even while a factory is being built.
    rtc::Thread *signalingThread() const;
    rtc::Thread *workerThread() const;
    rtc::Thread *networkThread() const;

    // Runs a peer connection's closing later on a thread of this layer's own ("close_thread"), in
    // the order given: the library's close and the release of its last references wait for its
    // signalling, network and worker threads, which a loaded machine keeps busy for seconds, and
    // the thread that hands them over goes on at once. Runs it here and now before the threads
    // start. Any thread.
    void closeElsewhere(std::function<void()> closing);
    // Returns once every closing handed over so far is done. Any thread but the closing one.
    void awaitClosings();

    ~SharedPeerConnectionFactory() override;

private:
    SharedPeerConnectionFactory();

    void startThreads();
    void createAudioDeviceModule();
    void releaseAudioDeviceModule();

    // Factory requests come from the GUI thread and from capture threads alike.
    mutable QMutex m_mutex;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> m_factory;
    std::unique_ptr<rtc::Thread> m_signalThread;
    std::unique_ptr<rtc::Thread> m_workerThread;
    std::unique_ptr<rtc::Thread> m_networkThread;
    std::unique_ptr<rtc::Thread> m_closeThread;
    // Set once, when the threads start, and never changed afterwards.
    std::atomic<rtc::Thread *> m_signalThreadPointer{nullptr};
    std::atomic<rtc::Thread *> m_workerThreadPointer{nullptr};
    std::atomic<rtc::Thread *> m_networkThreadPointer{nullptr};
    std::atomic<rtc::Thread *> m_closeThreadPointer{nullptr};
    std::unique_ptr<webrtc::TaskQueueFactory> m_taskQueueFactory;
    rtc::scoped_refptr<webrtc::AudioDeviceModule> m_audioDeviceModule;
    int m_recordingDevice = 0;
    bool m_shutDown = false;
};
