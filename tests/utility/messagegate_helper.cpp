// A test run as the screen tests run: a warning capture made in initTestCase that goes with the
// test object after QtTest has ended its run, and a thread that logs all the time, as the media
// layer's threads do. Started by tst_testmessagegate, which expects every function to pass and the
// process to end with QtTest's result; "main thread after the run" on standard error shows that
// a line logged after the run still reaches the log.

#include "QmlWarningCapture.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

class MessageGateHelper : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlWarningCapture> m_warnings;

private Q_SLOTS:
    void initTestCase() { m_warnings = std::make_unique<QmlWarningCapture>(); }

    // During the run every line goes on to QtTest (an ignored message has to reach it) and to
    // the capture.
    void linesReachQtTestAndTheCapture()
    {
        QTest::ignoreMessage(QtWarningMsg, "seen by QtTest");
        qWarning("seen by QtTest");
        QVERIFY(m_warnings->take().contains(QStringLiteral("seen by QtTest")));
    }
};

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    QCoreApplication app(argc, argv);
    std::atomic_bool logging{true};
    std::thread chatter([&logging] {
        while (logging) {
            qDebug("chatter from a thread of its own");
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    int result = 0;
    {
        MessageGateHelper test;
        result = TestEnvironment::exec(&test, argc, argv);
    }
    qWarning("main thread after the run");
    // A little longer, past the end of the test object and its capture.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    logging = false;
    chatter.join();
    return result;
}

#include "messagegate_helper.moc"
