// The process-wide factory: one native factory and one set of named threads for the whole
// process, kept across requests; the audio device module released on its own thread; a new
// factory on the same threads after that release. The test functions run in order and share the
// one process-wide instance, so each builds on the state the previous one left. With its threads
// the factory sets the library's field trials, which the library has to read as they are meant.

#include "QtMessageCapture.h"
#include "SharedPeerConnectionFactory.h"
#include "SyntheticVideoSource.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

#include <api/transport/field_trial_based_config.h>
#include <modules/video_coding/timing/jitter_estimator.h>
#include <rtc_base/experiments/alr_experiment.h>
#include <system_wrappers/include/field_trial.h>

#include <memory>
#include <set>
#include <vector>

class TestSharedPeerConnectionFactory : public QObject
{
    Q_OBJECT

private:
    // Installed once the test runner has put its own handler in place; it passes lines on to it.
    std::unique_ptr<QtMessageCapture> m_capture;
    QtMessageCapture &log() { return *m_capture; }
    static constexpr const char *CreatingLine = "Factory: Creating factory";

private Q_SLOTS:
    void initTestCase() { m_capture = std::make_unique<QtMessageCapture>(); }
    void cleanupTestCase() { m_capture.reset(); }

    void recordingDeviceIsKeptBeforeTheFirstFactory()
    {
        auto *shared = SharedPeerConnectionFactory::instance();
        QVERIFY(!shared->hasFactory());
        QCOMPARE(shared->recordingDevice(), 0);
        shared->setRecordingDevice(2);
        QCOMPARE(shared->recordingDevice(), 2);
        QVERIFY(!shared->signalingThread());
    }

    void firstUseFromSeveralThreadsMakesOneFactory()
    {
        log().clear();
        constexpr int threadCount = 6;
        std::vector<webrtc::PeerConnectionFactoryInterface *> seen(threadCount, nullptr);
        std::vector<QThread *> threads;
        for (int i = 0; i < threadCount; ++i) {
            threads.push_back(QThread::create([&seen, i] {
                seen[i] = SharedPeerConnectionFactory::instance()->peerConnectionFactory().get();
            }));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(30000));
            delete thread;
        }
        const auto factory = SharedPeerConnectionFactory::instance()->peerConnectionFactory();
        QVERIFY(factory);
        for (auto *pointer : seen)
            QCOMPARE(pointer, factory.get());
        QCOMPARE(log().count(QString::fromLatin1(CreatingLine)), 1);
    }

    void threadsAreNamedAndDistinct()
    {
        auto *shared = SharedPeerConnectionFactory::instance();
        rtc::Thread *signal = shared->signalingThread();
        rtc::Thread *network = shared->networkThread();
        rtc::Thread *worker = shared->workerThread();
        QVERIFY(signal && network && worker);
        QCOMPARE(QString::fromStdString(signal->name()), QStringLiteral("signal_thread"));
        QCOMPARE(QString::fromStdString(network->name()), QStringLiteral("network_thread"));
        QCOMPARE(QString::fromStdString(worker->name()), QStringLiteral("worker_thread"));
        QCOMPARE((std::set<rtc::Thread *>{signal, network, worker}).size(), size_t(3));
        // Each really runs: a call lands on the thread it names.
        QVERIFY(signal->BlockingCall([signal] { return signal->IsCurrent(); }));
        QVERIFY(worker->BlockingCall([worker] { return worker->IsCurrent(); }));
        QVERIFY(network->BlockingCall([network] { return network->IsCurrent(); }));
    }

    void laterRequestsReuseTheFactory()
    {
        log().clear();
        auto *shared = SharedPeerConnectionFactory::instance();
        const auto first = shared->peerConnectionFactory();
        const auto second = shared->peerConnectionFactory();
        QCOMPARE(first.get(), second.get());
        QCOMPARE(log().count(QString::fromLatin1(CreatingLine)), 0);
    }

    // The library ignores what it cannot read in a field trial without a word, so a slip in the
    // text would quietly leave its defaults in place: read them back the way the library does.
    void theLibraryReadsTheFieldTrialsAsMeant()
    {
        QVERIFY(SharedPeerConnectionFactory::instance()->peerConnectionFactory());
        QCOMPARE(QByteArray(webrtc::field_trial::GetFieldTrialString()),
                 QByteArray(SharedPeerConnectionFactory::fieldTrials()));

        const webrtc::JitterEstimator::Config jitter = webrtc::JitterEstimator::Config::ParseAndValidate(
            webrtc::field_trial::FindFullName(webrtc::JitterEstimator::Config::kFieldTrialsKey));
        QVERIFY(jitter.max_frame_size_percentile.has_value());
        QCOMPARE(*jitter.max_frame_size_percentile, 0.95);
        QVERIFY(jitter.frame_size_window.has_value());
        QCOMPARE(*jitter.frame_size_window, 300);

        const webrtc::FieldTrialBasedConfig trials;
        const absl::optional<webrtc::AlrExperimentSettings> screens = webrtc::AlrExperimentSettings::CreateFromFieldTrial(
            trials, webrtc::AlrExperimentSettings::kScreenshareProbingBweExperimentName);
        QVERIFY(screens.has_value());
        QCOMPARE(screens->pacing_factor, 2.5f);
        // The rest as the library has them for screens without the trial.
        QCOMPARE(screens->max_paced_queue_time, int64_t(2875));
        QCOMPARE(screens->alr_bandwidth_usage_percent, 80);
        QCOMPARE(screens->alr_start_budget_level_percent, 40);
        QCOMPARE(screens->alr_stop_budget_level_percent, -60);
        QCOMPARE(screens->group_id, 3);
    }

    void recordingDeviceChangeIsRefusedWhileTheModuleExists()
    {
        log().clear();
        auto *shared = SharedPeerConnectionFactory::instance();
        shared->setRecordingDevice(5);
        QCOMPARE(shared->recordingDevice(), 2);
        QCOMPARE(log().count(QStringLiteral("Factory Error: Switching audio input device after ADM has already been created")), 1);
    }

    void releaseThenRebuildOnTheSameThreads()
    {
        auto *shared = SharedPeerConnectionFactory::instance();
        rtc::Thread *signal = shared->signalingThread();
        rtc::Thread *network = shared->networkThread();
        rtc::Thread *worker = shared->workerThread();
        // Held on purpose: the old factory stays alive, so a new one cannot reuse its address.
        const auto old = shared->peerConnectionFactory();

        // Also a live track on the old factory, released after it: its teardown has to run on
        // the library's threads although the factory slot is already empty.
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(64, 48, 30);
        auto stream = SyntheticVideoSource::createStream(source, QStringLiteral("before-release"));
        QVERIFY(stream);

        shared->destroyAudioDeviceModule();
        QVERIFY(!shared->hasFactory());
        shared->setRecordingDevice(0);
        QCOMPARE(shared->recordingDevice(), 0);

        log().clear();
        const auto rebuilt = shared->peerConnectionFactory();
        QVERIFY(rebuilt);
        QVERIFY(rebuilt.get() != old.get());
        QCOMPARE(log().count(QString::fromLatin1(CreatingLine)), 1);
        QCOMPARE(shared->signalingThread(), signal);
        QCOMPARE(shared->networkThread(), network);
        QCOMPARE(shared->workerThread(), worker);

        stream.reset();
        source = nullptr;

        // The new factory works: it makes tracks and streams.
        auto freshSource = rtc::make_ref_counted<SyntheticVideoSource>(64, 48, 30);
        QVERIFY(SyntheticVideoSource::createStream(freshSource, QStringLiteral("after-release")));
    }

    void releaseWithoutFactoryDoesNothing()
    {
        auto *shared = SharedPeerConnectionFactory::instance();
        shared->destroyAudioDeviceModule();
        QVERIFY(!shared->hasFactory());
        shared->destroyAudioDeviceModule();
        QVERIFY(!shared->hasFactory());
        QVERIFY(shared->signalingThread());
        shared->setRecordingDevice(1);
        QCOMPARE(shared->recordingDevice(), 1);
    }
};

ORBICASTER_TEST_MAIN(TestSharedPeerConnectionFactory, QCoreApplication)

#include "tst_sharedpeerconnectionfactory.moc"
