// The single-instance guard inside one process: a later start against a stand-in for the running
// instance (it holds the lock and serves the socket, and answers as each case needs), and a real
// master guard fed by plain local-socket clients and by a later start of the real program.

#include "ApplicationSettingsManager.h"
#include "ChildProcess.h"
#include "QSingleInstance.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace {

// "d75" is the CRC-16 (ISO 3309) of "Q7N_Orbicaster", worked out apart from Qt.
const QString programIdPrefix = QStringLiteral("qsingleinstance-orbicast-d75");

// A guard that never ends its event loop must fail its case, not hang the whole run.
constexpr int runLimitMs = 20000;
constexpr int runLimitExitCode = 99;

// A later start waits this long for the master's "ACK".
constexpr int handOverMs = 5000;

// Whether the guard waited its hand-over time-out out, by its own word: a case that expects an
// answer at once fails when the guard only got there that way, however slow the machine made it.
class HandOverTimeOutWatch
{
public:
    HandOverTimeOutWatch()
    {
        s_timedOut = false;
        s_previous = qInstallMessageHandler(&HandOverTimeOutWatch::handle);
    }
    ~HandOverTimeOutWatch() { qInstallMessageHandler(s_previous); }

    bool timedOut() const { return s_timedOut; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.contains(QLatin1String("Master did not respond in time")))
            s_timedOut = true;
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline bool s_timedOut = false;
};

int runGuard(QSingleInstance &guard, bool autoClose = true)
{
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(runLimitExitCode); });
    limit.start(runLimitMs);
    return guard.singleExec(autoClose);
}

QByteArray serialized(const QStringList &arguments)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_14);
    out << arguments;
    return bytes;
}

QString runtimeFolder()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

// A socket file whose server is gone, as a killed process leaves it.
bool leaveDeadSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// The id of a process that has ended; its lock counts as abandoned.
qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    if (!process.waitForStarted(5000))
        return 0;
    const qint64 pid = process.processId();
    return process.waitForFinished(5000) ? pid : 0;
}

// QLockFile's own layout: pid, application name, host name.
bool writeAbandonedLock(const QString &path)
{
    const qint64 pid = endedProcessId();
    QFile file(path);
    if (pid <= 0 || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QByteArray::number(pid) + "\norbicaster\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    return true;
}

QByteArray lockOwner(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
}

// Stands in for the running instance: holds the lock and serves the socket at the guard's own
// places, reads a later start's arguments as the master would and leaves the answer to the case.
class FakeMaster : public QObject
{
public:
    FakeMaster(const QSingleInstance &guard, bool serve)
        : m_lock(guard.lockFilePath())
    {
        m_lock.setStaleLockTime(0);
        lockHeld = m_lock.tryLock(0);
        if (serve) {
            connect(&m_server, &QLocalServer::newConnection, this, &FakeMaster::accept);
            listening = m_server.listen(guard.serverName());
        }
    }

    // Called once a whole argument list has arrived.
    std::function<void(QLocalSocket *)> onArguments;

    bool lockHeld = false;
    bool listening = false;
    QStringList received;
    bool receivedAll = false;

    // As a master that quits: its server goes first, then its lock.
    void quit()
    {
        m_server.close();
        m_lock.unlock();
    }

private:
    void accept()
    {
        while (QLocalSocket *client = m_server.nextPendingConnection()) {
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                m_buffer += client->readAll();
                QDataStream in(m_buffer);
                in.setVersion(QDataStream::Qt_5_14);
                QStringList arguments;
                in >> arguments;
                if (in.status() != QDataStream::Ok || receivedAll)
                    return;
                received = arguments;
                receivedAll = true;
                if (onArguments)
                    onArguments(client);
            });
        }
    }

    QLockFile m_lock;
    QLocalServer m_server;
    QByteArray m_buffer;
};

// Sets an environment variable for one case and puts the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

}

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void instanceIdentity_data();
    void instanceIdentity();
    void identityIsFixedWhileRunningOrMaster();

    void laterStartHandsOver_data();
    void laterStartHandsOver();
    void silentMasterTimesOut();
    void unreachableMasterEndsWithSocketError_data();
    void unreachableMasterEndsWithSocketError();
    void laterStartTakesOverFromQuittingMaster_data();
    void laterStartTakesOverFromQuittingMaster();
    void abandonedLockIsTakenOver_data();
    void abandonedLockIsTakenOver();

    void masterReceivesArgumentLists();
    void busyMasterAnswersLaterStart();
    void failedStartupReleasesTheGuard();
    void networkAliasSwitchesTheGuardOff_data();
    void networkAliasSwitchesTheGuardOff();
};

void tst_SingleInstance::cleanup()
{
    // Every case works on the same lock and socket names; nothing one leaves may decide the next.
    const QDir folder(runtimeFolder());
    for (const QString &name : folder.entryList({QStringLiteral("qsingleinstance-*")}, QDir::AllEntries | QDir::System))
        QFile::remove(folder.filePath(name));
}

void tst_SingleInstance::instanceIdentity_data()
{
    QTest::addColumn<QString>("applicationName");
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("expected");

    const QString uidHex = QString::number(::getuid(), 16);
    QTest::newRow("login session") << "Orbicaster" << QByteArray("c2") << false << programIdPrefix + "-c2";
    QTest::newRow("no login session: the user") << "Orbicaster" << QByteArray() << false << programIdPrefix + "-" + uidHex;
    QTest::newRow("empty login session: the user") << "Orbicaster" << QByteArray("") << false << programIdPrefix + "-" + uidHex;
    // The id names files: whatever the session variable holds must not lead out of the folder.
    QTest::newRow("session with path characters") << "Orbicaster" << QByteArray("../Seat 7") << false
                                                   << programIdPrefix + "-seat7";
    QTest::newRow("global") << "Orbicaster" << QByteArray("c2") << true << programIdPrefix;
    QTest::newRow("name reduced to ASCII word characters")
        << QStringLiteral("\u00dc-b c_9") << QByteArray("c2") << false << "qsingleinstance-bc_9-f34b-c2";
}

void tst_SingleInstance::instanceIdentity()
{
    QFETCH(QString, applicationName);
    QFETCH(QByteArray, session);
    QFETCH(bool, global);
    QFETCH(QString, expected);

    const QString programName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(applicationName);
    auto restoreName = qScopeGuard([&] { QCoreApplication::setApplicationName(programName); });
    const ScopedEnvironment sessionVariable("XDG_SESSION_ID", session);

    QSingleInstance guard;
    if (global)
        QVERIFY(guard.setGlobal(true));
    QCOMPARE(guard.instanceID(), expected);
    QCOMPARE(guard.isGlobal(), global);
    // The user's private runtime folder, never a folder that other users can write to.
    QCOMPARE(guard.lockFilePath(), runtimeFolder() + QLatin1Char('/') + expected + QStringLiteral(".lock"));
    QCOMPARE(guard.serverName(), runtimeFolder() + QLatin1Char('/') + expected);
}

void tst_SingleInstance::identityIsFixedWhileRunningOrMaster()
{
    QSingleInstance guard;
    const QString id = guard.instanceID();
    const QString lockPath = guard.lockFilePath();
    QSignalSpy idChanged(&guard, &QSingleInstance::instanceIDChanged);

    QList<bool> acceptedWhileRunning;
    guard.setStartupFunction([&] {
        acceptedWhileRunning = {guard.setInstanceID(QStringLiteral("qsingleinstance-other")), guard.resetInstanceID(),
                                guard.setGlobal(true), guard.setStartupFunction([] { return 0; })};
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return 0;
    });
    QCOMPARE(runGuard(guard, false), 0);
    QCOMPARE(acceptedWhileRunning, QList<bool>({false, false, false, false}));

    // Without auto-close the process stays master after its event loop, and the names stay fixed.
    QVERIFY(guard.isMaster());
    QVERIFY(!guard.setInstanceID(QStringLiteral("qsingleinstance-other")));
    QVERIFY(!guard.resetInstanceID());
    QVERIFY(!guard.setGlobal(true));
    QCOMPARE(guard.instanceID(), id);
    QCOMPARE(guard.lockFilePath(), lockPath);
    QVERIFY(!guard.isGlobal());
    QCOMPARE(idChanged.count(), 0);
    QVERIFY(QFile::exists(lockPath));
    QVERIFY(QFileInfo::exists(guard.serverName()));

    guard.closeInstance();
    QVERIFY(!guard.isMaster());
    QVERIFY(!QFile::exists(lockPath));
    QVERIFY(!QFileInfo::exists(guard.serverName()));

    QVERIFY(guard.setInstanceID(QStringLiteral("qsingleinstance-other")));
    QCOMPARE(idChanged.count(), 1);
    QCOMPARE(idChanged.first().first().toString(), QStringLiteral("qsingleinstance-other"));
    QCOMPARE(guard.lockFilePath(), runtimeFolder() + QStringLiteral("/qsingleinstance-other.lock"));
    QCOMPARE(guard.serverName(), runtimeFolder() + QStringLiteral("/qsingleinstance-other"));
    QVERIFY(guard.resetInstanceID());
    QCOMPARE(guard.instanceID(), id);
    QCOMPARE(guard.lockFilePath(), lockPath);
}

void tst_SingleInstance::laterStartHandsOver_data()
{
    QTest::addColumn<QByteArrayList>("reply");
    QTest::addColumn<bool>("autoRecovery");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("ACK") << QByteArrayList {"ACK"} << false << 0;
    QTest::newRow("ACK in pieces") << QByteArrayList {"A", "CK"} << false << 0;
    QTest::newRow("other answer") << QByteArrayList {"NAK"} << false << -1;
    // Recovery cannot displace a master that is still alive.
    QTest::newRow("other answer, recovery on") << QByteArrayList {"NAK"} << true << -1;
}

void tst_SingleInstance::laterStartHandsOver()
{
    QFETCH(QByteArrayList, reply);
    QFETCH(bool, autoRecovery);
    QFETCH(int, exitCode);

    QSingleInstance guard;
    guard.setAutoRecovery(autoRecovery);
    int startups = 0;
    guard.setStartupFunction([&] { return ++startups, 0; });

    FakeMaster master(guard, true);
    QVERIFY(master.lockHeld);
    QVERIFY(master.listening);
    master.onArguments = [reply](QLocalSocket *client) {
        client->write(reply.first());
        QPointer<QLocalSocket> later = client;
        for (int i = 1; i < reply.size(); ++i) {
            QTimer::singleShot(100 * i, [later, piece = reply.at(i)] {
                if (later)
                    later->write(piece);
            });
        }
    };

    HandOverTimeOutWatch watch;
    QCOMPARE(runGuard(guard), exitCode);
    QVERIFY(!watch.timedOut());

    QVERIFY(master.receivedAll);
    QCOMPARE(master.received, QCoreApplication::arguments());
    QVERIFY(!guard.isMaster());
    QCOMPARE(startups, 0);
    QCOMPARE(lockOwner(guard.lockFilePath()), QByteArray::number(QCoreApplication::applicationPid()));
}

void tst_SingleInstance::silentMasterTimesOut()
{
    QSingleInstance guard;
    guard.setAutoRecovery(true);
    int startups = 0;
    guard.setStartupFunction([&] { return ++startups, 0; });
    FakeMaster master(guard, true);
    QVERIFY(master.lockHeld);
    QVERIFY(master.listening);

    HandOverTimeOutWatch watch;
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(runGuard(guard), 5);
    QVERIFY(watch.timedOut());
    // The time-out is a coarse timer, which may fire up to 5 % early; the clock here started
    // before the guard's.
    QVERIFY2(elapsed.elapsed() >= 4700, QByteArray::number(elapsed.elapsed()));
    QVERIFY(master.receivedAll);
    QVERIFY(!guard.isMaster());
    QCOMPARE(startups, 0);
}

void tst_SingleInstance::unreachableMasterEndsWithSocketError_data()
{
    QTest::addColumn<bool>("socketFileLeft");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("no socket file") << false << int(QLocalSocket::ServerNotFoundError);
    QTest::newRow("socket file without server") << true << int(QLocalSocket::ConnectionRefusedError);
}

void tst_SingleInstance::unreachableMasterEndsWithSocketError()
{
    QFETCH(bool, socketFileLeft);
    QFETCH(int, exitCode);

    QSingleInstance guard;
    guard.setAutoRecovery(true);
    int startups = 0;
    guard.setStartupFunction([&] { return ++startups, 0; });
    // A live master that could not listen: it keeps the lock, so nobody may take over.
    FakeMaster master(guard, false);
    QVERIFY(master.lockHeld);
    if (socketFileLeft)
        QVERIFY(leaveDeadSocket(guard.serverName()));

    HandOverTimeOutWatch watch;
    QCOMPARE(runGuard(guard), exitCode);
    // The error is known at once; waiting for the hand-over time-out would turn it into 5.
    QVERIFY(!watch.timedOut());
    QVERIFY(!guard.isMaster());
    QCOMPARE(startups, 0);
}

void tst_SingleInstance::laterStartTakesOverFromQuittingMaster_data()
{
    QTest::addColumn<bool>("duringHandOver");

    // The connection breaks while the arguments are on their way.
    QTest::newRow("during the hand-over") << true;
    // The lock was still held when the later start tried it, the socket is gone when it connects:
    // the connection fails at once, inside the connect call.
    QTest::newRow("before the connection") << false;
}

void tst_SingleInstance::laterStartTakesOverFromQuittingMaster()
{
    QFETCH(bool, duringHandOver);

    QSingleInstance guard;
    guard.setAutoRecovery(true);
    FakeMaster master(guard, duringHandOver);
    QVERIFY(master.lockHeld);
    if (duringHandOver) {
        master.onArguments = [&master](QLocalSocket *client) {
            master.quit();
            client->close();
        };
    } else {
        // Queued now, so it runs right after the guard's own lock attempt.
        QMetaObject::invokeMethod(&master, [&master] { master.quit(); }, Qt::QueuedConnection);
    }

    int startups = 0;
    bool timedOutAtStartup = true;
    bool masterAtStartup = false;
    QByteArray lockOwnerAtStartup;
    bool servingAtStartup = false;
    bool masterAfterTimeOut = false;
    HandOverTimeOutWatch watch;
    guard.setStartupFunction([&] {
        ++startups;
        timedOutAtStartup = watch.timedOut();
        masterAtStartup = guard.isMaster();
        lockOwnerAtStartup = lockOwner(guard.lockFilePath());
        servingAtStartup = QFileInfo(guard.serverName()).exists();
        // Past the hand-over time-out: whatever the failed hand-over left armed has fired by then.
        QTimer::singleShot(5500, QCoreApplication::instance(), [&] {
            masterAfterTimeOut = guard.isMaster();
            QCoreApplication::quit();
        });
        return 0;
    });

    QCOMPARE(runGuard(guard), 0);
    QCOMPARE(master.receivedAll, duringHandOver);
    QCOMPARE(startups, 1);
    // Taken over as the connection broke, not after waiting the hand-over time-out out; nor did
    // that time-out fire later.
    QVERIFY(!timedOutAtStartup);
    QVERIFY(!watch.timedOut());
    QVERIFY(masterAtStartup);
    QCOMPARE(lockOwnerAtStartup, QByteArray::number(QCoreApplication::applicationPid()));
    QVERIFY(servingAtStartup);
    QVERIFY(masterAfterTimeOut);
    // Auto-close holds for a master made by recovery as well.
    QVERIFY(!guard.isMaster());
    QVERIFY(!QFile::exists(guard.lockFilePath()));
}

void tst_SingleInstance::abandonedLockIsTakenOver_data()
{
    QTest::addColumn<bool>("socketFileLeft");

    QTest::newRow("lock only") << false;
    QTest::newRow("lock and socket file") << true;
}

void tst_SingleInstance::abandonedLockIsTakenOver()
{
    QFETCH(bool, socketFileLeft);

    QSingleInstance guard;
    QVERIFY(writeAbandonedLock(guard.lockFilePath()));
    if (socketFileLeft)
        QVERIFY(leaveDeadSocket(guard.serverName()));

    int startups = 0;
    bool masterAtStartup = false;
    QByteArray lockOwnerAtStartup;
    bool reachableAtStartup = false;
    guard.setStartupFunction([&] {
        ++startups;
        masterAtStartup = guard.isMaster();
        lockOwnerAtStartup = lockOwner(guard.lockFilePath());
        QLocalSocket probe;
        probe.connectToServer(guard.serverName());
        reachableAtStartup = probe.waitForConnected(2000);
        probe.abort();
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return 0;
    });

    QCOMPARE(runGuard(guard), 0);
    QCOMPARE(startups, 1);
    QVERIFY(masterAtStartup);
    QCOMPARE(lockOwnerAtStartup, QByteArray::number(QCoreApplication::applicationPid()));
    QVERIFY(reachableAtStartup);
}

void tst_SingleInstance::masterReceivesArgumentLists()
{
    QSingleInstance guard;
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList bare = {program};
    const QStringList withLink = {program, QStringLiteral("-m"), QStringLiteral("0"),
                                  QStringLiteral("q7norbicaster://abcd-efgh/1234")};

    QStringList events;
    QList<QStringList> notified;
    QList<QStringList> messages;
    guard.setNotifyFunction([&](const QStringList &arguments) {
        events << QStringLiteral("notify");
        notified << arguments;
        // Runs before a queued message but after a direct one.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { events << QStringLiteral("queued after notify"); }, Qt::QueuedConnection);
    });
    connect(&guard, &QSingleInstance::instanceMessage, this, [&](const QStringList &arguments) {
        events << QStringLiteral("message");
        messages << arguments;
    });

    QLocalSocket first;
    QLocalSocket second;
    const auto handOver = [&] {
        first.connectToServer(guard.serverName());
        QVERIFY(first.waitForConnected(2000));
        first.write(serialized(bare));
        QTRY_COMPARE_WITH_TIMEOUT(first.bytesAvailable(), qint64(3), 5000);
        QCOMPARE(first.readAll(), QByteArray("ACK"));
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 20000);

        // A later start's bytes may arrive in pieces, cut anywhere: inside the count, inside a string.
        const QByteArray bytes = serialized(withLink);
        second.connectToServer(guard.serverName());
        QVERIFY(second.waitForConnected(2000));
        for (const QByteArray &piece : {bytes.left(2), bytes.mid(2, bytes.size() / 2)}) {
            second.write(piece);
            QVERIFY(second.flush() || second.bytesToWrite() == 0);
            QTest::qWait(200);
            QCOMPARE(second.bytesAvailable(), qint64(0));
            QCOMPARE(notified.size(), 1);
        }
        second.write(bytes.mid(2 + bytes.size() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(second.bytesAvailable(), qint64(3), 5000);
        QCOMPARE(second.readAll(), QByteArray("ACK"));
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 20000);
    };

    bool masterAtStartup = false;
    guard.setStartupFunction([&] {
        masterAtStartup = guard.isMaster();
        QTimer::singleShot(0, this, [&] {
            handOver();
            QCoreApplication::quit();
        });
        return 0;
    });

    QCOMPARE(runGuard(guard), 0);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(masterAtStartup);
    // Every list brings the window forward, the one with only the program path included.
    QCOMPARE(notified, QList<QStringList>({bare, withLink}));
    QCOMPARE(messages, QList<QStringList>({bare, withLink}));
    const QStringList oneList = {QStringLiteral("notify"), QStringLiteral("queued after notify"), QStringLiteral("message")};
    QCOMPARE(events, oneList + oneList);
    // Quitting released the guard while the second connection was still open.
    QVERIFY(!guard.isMaster());
    QVERIFY(!QFile::exists(guard.lockFilePath()));
    QVERIFY(!QFileInfo::exists(guard.serverName()));
}

void tst_SingleInstance::busyMasterAnswersLaterStart()
{
    // The window's thread of a first start can be busy for longer than a later start waits (loading
    // the interface, compiling shaders in software OpenGL on a machine without a GPU). The real
    // program, started meanwhile with a link, must still get its answer and end, and the link must
    // reach the running instance once its window's thread is free again.
    QSingleInstance guard;
    const QString link = QStringLiteral("q7norbicaster://abcd-efgh/1234");
    QList<QStringList> messages;
    connect(&guard, &QSingleInstance::instanceMessage, this, [&](const QStringList &arguments) {
        messages << arguments;
        QCoreApplication::quit();
    });

    // The later start shares this session's runtime folder (the guard's lock and socket) and
    // nothing else; it never shows a window.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/orbicaster-later-XXXXXX"));
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    ChildProcess later;
    later.setProcessEnvironment(environment);
    later.setProgram(QStringLiteral(ORBICASTER_BINARY));
    later.setArguments({link});

    bool endedWhileBusy = false;
    qint64 busyMs = 0;
    guard.setStartupFunction([&] {
        QElapsedTimer busy;
        busy.start();
        later.start();
        // No event loop runs here: held until the later start has ended (a generous bound for a
        // loaded machine), and past its hand-over time in any case.
        endedWhileBusy = later.waitForFinished(60000);
        while (busy.elapsed() < handOverMs + 1000)
            QThread::msleep(50);
        busyMs = busy.elapsed();
        QTimer::singleShot(runLimitMs, QCoreApplication::instance(), [] { QCoreApplication::exit(runLimitExitCode); });
        return 0;
    });

    QCOMPARE(guard.singleExec(true), 0);
    const QByteArray diagnostics = "exit code " + QByteArray::number(later.exitCode()) + ", held "
                                   + QByteArray::number(busyMs) + " ms\n" + later.readAllStandardError();
    QVERIFY2(endedWhileBusy, diagnostics.constData());
    QVERIFY2(later.exitStatus() == QProcess::NormalExit && later.exitCode() == 0, diagnostics.constData());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().mid(1), QStringList {link});
    QVERIFY(!guard.isMaster());
}

void tst_SingleInstance::failedStartupReleasesTheGuard()
{
    QSingleInstance guard;
    bool masterAtStartup = false;
    guard.setStartupFunction([&] {
        masterAtStartup = guard.isMaster();
        return -1;
    });

    // No event loop runs: nothing would end it, and the run limit would give its own code.
    QCOMPARE(runGuard(guard), -1);
    QVERIFY(masterAtStartup);
    QVERIFY(!guard.isMaster());
    QVERIFY(!QFile::exists(guard.lockFilePath()));
    QVERIFY(!QFileInfo::exists(guard.serverName()));
}

void tst_SingleInstance::networkAliasSwitchesTheGuardOff_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<bool>("guarded");

    QTest::newRow("alias") << "alias1" << false;
    QTest::newRow("0") << "0" << true;
    QTest::newRow("false") << "False" << true;
}

void tst_SingleInstance::networkAliasSwitchesTheGuardOff()
{
    QFETCH(QString, alias);
    QFETCH(bool, guarded);

    ApplicationSettingsManager::instance()->setValue(QStringLiteral("deviceNetworkAlias"), alias);
    auto removeAlias = qScopeGuard([] { ApplicationSettingsManager::instance()->remove(QStringLiteral("deviceNetworkAlias")); });

    QSingleInstance guard;
    int startups = 0;
    bool masterAtStartup = false;
    bool lockAtStartup = false;
    bool socketAtStartup = false;
    guard.setStartupFunction([&] {
        ++startups;
        masterAtStartup = guard.isMaster();
        lockAtStartup = QFile::exists(guard.lockFilePath());
        socketAtStartup = QFileInfo::exists(guard.serverName());
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return 0;
    });

    QCOMPARE(runGuard(guard), 0);
    QCOMPARE(startups, 1);
    QCOMPARE(masterAtStartup, guarded);
    QCOMPARE(lockAtStartup, guarded);
    QCOMPARE(socketAtStartup, guarded);
}

ORBICASTER_TEST_MAIN(tst_SingleInstance, QCoreApplication)

#include "tst_singleinstance.moc"
