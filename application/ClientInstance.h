#pragma once

#include <QDataStream>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>

class InstanceServer;

// The master's end of one later start's connection: reads the argument list and answers "ACK".
// It lives on the server's thread, with the server.
class ClientInstance : public QObject
{
    Q_OBJECT

public:
    ClientInstance(QLocalSocket *socket, InstanceServer *parent);
    ~ClientInstance() override;

private Q_SLOTS:
    void newData();
    void socketError(QLocalSocket::LocalSocketError error);

private:
    InstanceServer *m_server;
    // The local server owns the socket and deletes it with itself when the master closes, which
    // can happen before this object goes.
    QPointer<QLocalSocket> m_socket;
    QDataStream m_stream;
};
