#include "InstanceServer.h"

#include "ClientInstance.h"

#include <QLocalServer>

InstanceServer::InstanceServer(const QString &name, bool worldAccess)
    : m_name(name)
    , m_worldAccess(worldAccess)
{
}

InstanceServer::~InstanceServer()
{
    close();
}

bool InstanceServer::listen(QString *error)
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(m_worldAccess ? QLocalServer::WorldAccessOption : QLocalServer::UserAccessOption);
    bool listening = m_server->listen(m_name);
    if (!listening && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // The guard holds the lock, so the socket file is a leftover of a master that died.
        QLocalServer::removeServer(m_name);
        listening = m_server->listen(m_name);
    }
    if (!listening) {
        if (error)
            *error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::newConnection);
    return true;
}

void InstanceServer::close()
{
    // The connections first: each closes its socket, which the server owns and deletes with itself.
    qDeleteAll(findChildren<ClientInstance *>(QString(), Qt::FindDirectChildrenOnly));
    delete m_server;
    m_server = nullptr;
}

void InstanceServer::handOver(const QStringList &arguments)
{
    Q_EMIT argumentsReceived(arguments);
}

void InstanceServer::newConnection()
{
    while (m_server && m_server->hasPendingConnections())
        new ClientInstance(m_server->nextPendingConnection(), this);
}
