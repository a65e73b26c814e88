/*
 * Reads one serialized string list from a local socket, acknowledges it and passes it to the
 * server. Data may arrive in pieces, so each readyRead retries the whole read until it completes.
 * The object deletes itself on disconnection or on a socket error.
 */
#include "ClientInstance.h"

#include "InstanceServer.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(logSingleInstance)

ClientInstance::ClientInstance(QLocalSocket *socket, InstanceServer *parent)
    : QObject(parent)
    , m_server(parent)
    , m_socket(socket)
    , m_stream(socket)
{
    m_stream.setVersion(QDataStream::Qt_5_14);
    connect(m_socket, &QLocalSocket::readyRead, this, &ClientInstance::newData);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &ClientInstance::socketError);
    connect(m_socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
}

ClientInstance::~ClientInstance()
{
    if (!m_socket)
        return;
    if (m_socket->isOpen())
        m_socket->close();
    m_socket->deleteLater();
}

void ClientInstance::newData()
{
    // An incomplete list is rolled back, so its bytes stay for the next readyRead.
    m_stream.startTransaction();
    QStringList arguments;
    m_stream >> arguments;
    if (!m_stream.commitTransaction())
        return;

    m_socket->write("ACK");
    m_socket->flush();
    QPointer<QLocalSocket> socket = m_socket;
    // Ends a connection the peer leaves open; the timer dies with this object.
    QTimer::singleShot(5000, this, [socket] {
        if (socket)
            socket->disconnectFromServer();
    });
    m_server->handOver(arguments);
}

void ClientInstance::socketError(QLocalSocket::LocalSocketError error)
{
    // When the peer closes, the disconnected signal already deletes this object.
    if (error == QLocalSocket::PeerClosedError)
        return;
    qCWarning(logSingleInstance) << "Failed to receive arguments from client with error:" << m_socket->errorString();
    deleteLater();
}
