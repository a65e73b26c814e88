#pragma once

#include <QDataStream>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>

class QSingleInstancePrivate;

// The master's end of one later start's connection: reads the argument list and answers "ACK".
class ClientInstance : public QObject
{
    Q_OBJECT

public:
    ClientInstance(QLocalSocket *socket, QSingleInstancePrivate *parent);
    ~ClientInstance() override;

private Q_SLOTS:
    void newData();
    void socketError(QLocalSocket::LocalSocketError error);

private:
    QSingleInstancePrivate *m_guard;
    // The server owns the socket and deletes it with itself when the master closes, which can
    // happen before this object goes.
    QPointer<QLocalSocket> m_socket;
    QDataStream m_stream;
};
