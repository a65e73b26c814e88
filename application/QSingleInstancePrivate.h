#pragma once

#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QSingleInstance;
class QTimer;

class QSingleInstancePrivate : public QObject
{
    Q_OBJECT

public:
    explicit QSingleInstancePrivate(QSingleInstance *guard);

    static QString buildInstanceID(bool global);
    void updateLockFile();

    QSingleInstance *q;
    QString instanceID;
    QString lockPath;
    QLocalServer *server = nullptr;
    std::unique_ptr<QLockFile> lockFile;
    bool master = false;
    bool autoRecovery = false;
    bool global = false;
    bool autoClose = false;
    bool running = false;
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
    void newConnection();
    void newArgsReceived(const QStringList &arguments);
};
