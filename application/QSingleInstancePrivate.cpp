#include "QSingleInstancePrivate.h"

#include "InstanceServer.h"
#include "QSingleInstance.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <unistd.h>

Q_LOGGING_CATEGORY(logSingleInstance, "QSingleInstance")

namespace {
constexpr int handOverTimeout = 5000;
}

QSingleInstancePrivate::QSingleInstancePrivate(QSingleInstance *guard)
    : QObject(guard)
    , q(guard)
    , instanceID(buildInstanceID(false))
{
    updateLockFile();
}

QSingleInstancePrivate::~QSingleInstancePrivate()
{
    stopServer();
}

QString QSingleInstancePrivate::buildInstanceID(bool global)
{
    QString name = QCoreApplication::applicationName().toLower();
    name.remove(QRegularExpression(QStringLiteral("[^a-zA-Z0-9_]")));
    name.truncate(8);

    const QByteArray identity =
        (QCoreApplication::organizationName() + QLatin1Char('_') + QCoreApplication::applicationName()).toUtf8();
    QString id = QStringLiteral("qsingleinstance-") + name + QLatin1Char('-')
                 + QString::number(qChecksum(identity.constData(), uint(identity.size())), 16);
    if (!global) {
        // The login session the process belongs to; without one, the user is the session.
        QString session = qEnvironmentVariable("XDG_SESSION_ID").toLower();
        session.remove(QRegularExpression(QStringLiteral("[^a-z0-9_]")));
        if (session.isEmpty())
            session = QString::number(::getuid(), 16);
        id += QLatin1Char('-') + session;
    }
    return id;
}

void QSingleInstancePrivate::updateLockFile()
{
    const QString folder = q->runtimeFolder();
    lockPath = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + instanceID + QStringLiteral(".lock");
    lockFile.reset(lockPath.isEmpty() ? nullptr : new QLockFile(lockPath));
    if (lockFile)
        lockFile->setStaleLockTime(0);
}

void QSingleInstancePrivate::startInstance()
{
    if (master)
        return;
    if (!lockFile) {
        // Without a private folder there is no safe place for the lock or the socket: run
        // unguarded rather than expose the hand-over channel to other users.
        qCWarning(logSingleInstance) << "No private runtime folder; running without the single-instance guard";
        master = true;
        return;
    }

    // QLockFile takes over a lock whose owner process is gone; a live owner keeps it.
    master = lockFile->tryLock(0);
    if (!master)
        return;

    // The server answers on a thread of its own: a later start waits only so long for its "ACK",
    // and the window's thread may be busy for longer (loading the interface, compiling shaders in
    // software OpenGL). The arguments reach the window's thread queued, after the answer.
    serverThread = new QThread(this);
    serverThread->setObjectName(QStringLiteral("SingleInstanceServer"));
    server = new InstanceServer(q->serverName(), global);
    server->moveToThread(serverThread);
    connect(server, &InstanceServer::argumentsReceived, this, &QSingleInstancePrivate::newArgsReceived,
            Qt::QueuedConnection);
    serverThread->start();

    QString error;
    bool listening = false;
    InstanceServer *serving = server;
    QMetaObject::invokeMethod(
        server, [serving, &error] { return serving->listen(&error); }, Qt::BlockingQueuedConnection, &listening);
    if (!listening) {
        qCWarning(logSingleInstance) << "Failed to listen for other instances with error:" << error;
        stopServer();
    }
}

void QSingleInstancePrivate::stopServer()
{
    if (!serverThread)
        return;
    InstanceServer *serving = server;
    QMetaObject::invokeMethod(server, [serving] { serving->close(); }, Qt::BlockingQueuedConnection);
    serverThread->quit();
    serverThread->wait();
    // Its thread has ended and it holds nothing that belongs to one any more.
    delete server;
    server = nullptr;
    delete serverThread;
    serverThread = nullptr;
}

void QSingleInstancePrivate::newArgsReceived(const QStringList &arguments)
{
    if (notifyFunction)
        notifyFunction(arguments);
    QMetaObject::invokeMethod(q, "instanceMessage", Qt::QueuedConnection, Q_ARG(QStringList, arguments));
}

void QSingleInstancePrivate::sendArgs()
{
    // The timer exists before connecting: a local socket reports a refused or missing server
    // synchronously, and the recovery that follows must find (and end) this timer, or it would
    // fire later and run the recovery, and with it the start-up function, a second time.
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(handOverTimeout);
    connect(timer, &QTimer::timeout, this, [this] {
        qCWarning(logSingleInstance) << "Master did not respond in time";
        recover(5);
    });
    timer->start();

    socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::connected, this, &QSingleInstancePrivate::clientConnected);
    connect(socket, &QLocalSocket::readyRead, this, &QSingleInstancePrivate::sendResultReady);
    connect(socket, &QLocalSocket::errorOccurred, this, &QSingleInstancePrivate::clientError);
    socket->connectToServer(q->serverName(), QIODevice::ReadWrite);
}

void QSingleInstancePrivate::clientConnected()
{
    if (timer)
        timer->start();
    QDataStream stream(socket);
    stream.setVersion(QDataStream::Qt_5_14);
    stream << QCoreApplication::arguments();
    socket->flush();
}

void QSingleInstancePrivate::sendResultReady()
{
    if (!socket)
        return;
    if (socket->bytesAvailable() < 3) {
        if (timer)
            timer->start();
        return;
    }
    const QByteArray reply = socket->read(3);
    if (reply == "ACK") {
        if (timer)
            timer->stop();
        socket->disconnect();
        socket->close();
        QCoreApplication::quit();
        return;
    }
    qCWarning(logSingleInstance) << "Master didn't ackknowledge the sent arguments";
    recover(-1);
}

void QSingleInstancePrivate::clientError(QLocalSocket::LocalSocketError error)
{
    qCWarning(logSingleInstance) << "Failed to transfer arguments to master with error:"
                                 << (socket ? socket->errorString() : QString());
    recover(int(error));
}

void QSingleInstancePrivate::recover(int exitCode)
{
    if (timer) {
        timer->stop();
        timer->deleteLater();
        timer = nullptr;
    }
    if (!recoverAction()) {
        QCoreApplication::exit(exitCode);
        return;
    }
    const int result = startupFunction ? startupFunction() : 0;
    if (result == 0) {
        if (autoClose)
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, q, &QSingleInstance::closeInstance);
    } else if (autoClose) {
        q->closeInstance();
    }
}

bool QSingleInstancePrivate::recoverAction()
{
    if (socket) {
        socket->disconnect(this);
        socket->deleteLater();
        socket = nullptr;
    }
    if (!autoRecovery)
        return false;

    qCInfo(logSingleInstance) << "Trying to create a new master instance...";
    // Never remove the lock by force: a master that is merely slow still owns it, and taking
    // it would let two instances run. tryLock takes over only when the owner is gone.
    startInstance();
    if (master) {
        qCInfo(logSingleInstance) << "Recovery Successful - This instance is now the master.";
        return true;
    }
    qCWarning(logSingleInstance) << "Failed to create new master instance. The application cannot recover!";
    return false;
}
