/*
 * Holds the state and slots behind a QSingleInstance: a lock file, a server with its thread for
 * the master, a local socket and a timer. The member initialisers leave the pointers null and the
 * flags false, so nothing here runs until the methods set it up.
 */
#pragma once

#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class InstanceServer;
class QSingleInstance;
class QThread;
class QTimer;

class QSingleInstancePrivate : public QObject
{
    Q_OBJECT

public:
    explicit QSingleInstancePrivate(QSingleInstance *guard);
    ~QSingleInstancePrivate() override;

    static QString buildInstanceID(bool global);
    void updateLockFile();
    // Closes the master's server and ends its thread; nothing when there is none.
    void stopServer();

    QSingleInstance *q;
    QString instanceID;
    QString lockPath;
    // The master's server (null unless master) and the thread it serves on.
    InstanceServer *server = nullptr;
    QThread *serverThread = nullptr;
    // Destroying a QLockFile releases the lock it holds, so resetting this pointer gives the lock
    // up.
    std::unique_ptr<QLockFile> lockFile;
    bool master = false;
    bool autoRecovery = false;
    bool global = false;
    bool autoClose = false;
    bool running = false;
    // Like notifyFunction, this is empty until assigned, and calling an empty std::function
    // throws.
    std::function<int()> startupFunction;
    std::function<void(QStringList)> notifyFunction;
    QLocalSocket *socket = nullptr;
    QTimer *timer = nullptr;

public Q_SLOTS:
    void startInstance();
    void recover(int exitCode);
    bool recoverAction();
    void sendArgs();
    void clientConnected();
    void sendResultReady();
    void clientError(QLocalSocket::LocalSocketError error);
    void newArgsReceived(const QStringList &arguments);
};
