#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// The master's end of the hand-over channel: serves the local socket that later starts connect
// to. It lives on a thread of its own, so that a later start is answered even while the window's
// thread is busy for longer than the later start waits (loading the interface, compiling shaders
// in software OpenGL); each received argument list goes to the guard as a queued signal.
class InstanceServer : public QObject
{
    Q_OBJECT

public:
    InstanceServer(const QString &name, bool worldAccess);
    ~InstanceServer() override;

    // Both on the server's thread.
    bool listen(QString *error);
    void close();

    // Called by a connection once its whole argument list has arrived.
    void handOver(const QStringList &arguments);

Q_SIGNALS:
    void argumentsReceived(const QStringList &arguments);

private Q_SLOTS:
    void newConnection();

private:
    QString m_name;
    bool m_worldAccess;
    QLocalServer *m_server = nullptr;
};
