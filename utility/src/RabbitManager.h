#pragma once

#include "AmqpClient.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QHash>
#include <QHostInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QWeakPointer>

class AmqpExchange;
class AmqpQueue;
class ExclusiveRabbitConnection;
class PortChecker;
class QTimer;
class RabbitConnection;

// Connection-type names: each picks a manager class in RabbitManager::sharedManager and a kind
// of connection in RabbitManager::createConnection.
namespace RabbitConnectionType {
inline const QString orbicaster = QStringLiteral("Orbicaster");
inline const QString orbicasterExclusiveOwner = QStringLiteral("OrbicasterExclusiveOwner");
inline const QString orbicasterExclusiveSender = QStringLiteral("OrbicasterExclusiveSender");
inline const QString remoteJanusManager = QStringLiteral("RemoteJanusManager");
inline const QString crossRoom = QStringLiteral("CrossRoom");
inline const QString pmqConnect = QStringLiteral("PMQConnect");
inline const QString rabbit = QStringLiteral("Rabbit");
inline const QString rabbitExclusiveOwner = QStringLiteral("RabbitExclusiveOwner");
inline const QString rabbitExclusiveSender = QStringLiteral("RabbitExclusiveSender");
inline const QString rabbitNoKeys = QStringLiteral("RabbitNoKeys");
}

// The program's link to an AMQP broker for one connection type: finds a port that answers,
// resolves the broker, creates or shares the AMQP client, follows it, retries after failures and
// makes the connections that ride on it. Always owned through QSharedPointer; one live manager
// per connection-type name (sharedManager).
class RabbitManager : public QObject, public QEnableSharedFromThis<RabbitManager>
{
    Q_OBJECT
    Q_PROPERTY(RabbitState state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QString lastConnectionError READ lastConnectionError NOTIFY lastConnectionErrorChanged)
    Q_PROPERTY(QString groupProtocol READ groupProtocol NOTIFY groupProtocolChanged)
    Q_PROPERTY(QString ipAddress READ ipAddress NOTIFY ipAddressChanged)
    Q_PROPERTY(QDateTime lastReceiveDate READ lastReceiveDate WRITE setLastReceiveDate NOTIFY lastReceiveDateChanged)
    Q_PROPERTY(QString hostName READ hostName WRITE setHostName)
    Q_PROPERTY(int hostPort READ hostPort WRITE setHostPort)
    Q_PROPERTY(QString login READ login WRITE setLogin)
    Q_PROPERTY(QString password READ password WRITE setPassword)
    Q_PROPERTY(QString virtualHost READ virtualHost WRITE setVirtualHost)

public:
    // The numbers are used as connection statuses elsewhere: they never change.
    enum RabbitState { initial = 0, attempting = 1, connected = 2, failed = 3, disconnected = 4 };
    Q_ENUM(RabbitState)

    static QSharedPointer<RabbitManager> sharedManager(const QString &type);

    ~RabbitManager() override;

    RabbitState state() const { return m_state; }
    void setState(RabbitState state);
    QString lastConnectionError() const { return m_lastConnectionError; }
    QString groupProtocol() const { return m_groupProtocol; }
    QString ipAddress() const { return m_ipAddress; }
    QDateTime lastReceiveDate() const { return m_lastReceiveDate; }
    void setLastReceiveDate(const QDateTime &date);

    QString hostName() const { return m_hostName; }
    void setHostName(const QString &hostName) { m_hostName = hostName; }
    int hostPort() const { return m_hostPort; }
    void setHostPort(int port) { m_hostPort = port; }
    QString login() const { return m_login; }
    void setLogin(const QString &login) { m_login = login; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    // URL-encoded, as it goes into the connect URI.
    QString virtualHost() const { return m_virtualHost; }
    void setVirtualHost(const QString &virtualHost) { m_virtualHost = virtualHost; }
    // A PEM file with the CA certificates trusted for this broker; empty for the system's own.
    QString caCertificatesPath() const { return m_caCertificatesPath; }
    void setCaCertificatesPath(const QString &path) { m_caCertificatesPath = path; }

    // The URI the port probe chose (credentials included: never log it as it is).
    QString rmqUri() const { return m_rmqUri; }
    QSharedPointer<AmqpClient> amqpClient() const { return m_client; }

    // The settings key of item for this manager: "netMessenger" + prefix + item.
    QString settingKey(const QString &item) const;

    // Forgets the chosen URI, so the ports are probed again.
    void restart();

    QSharedPointer<RabbitConnection> createConnection(const QString &groupName, const QString &identifier);

    // "debugRabbit": verbose traces of the broker transport.
    static bool debugEnabled();
    // A URI fit for a log line: no user name, no password.
    static QString printableUri(const QString &uri);

public Q_SLOTS:
    virtual void startConnection();
    virtual void stopConnection();
    virtual QSharedPointer<RabbitConnection> createConnection(const QString &groupName, const QString &identifier,
                                                              const QString &type);
    virtual AmqpExchange *createExchange(const QString &name);
    virtual AmqpQueue *createQueue(const QString &name);

Q_SIGNALS:
    void stateChanged(RabbitManager::RabbitState value);
    void lastConnectionErrorChanged(QString value);
    void groupProtocolChanged(QString value);
    void ipAddressChanged(QString value);
    void lastReceiveDateChanged(QDateTime value);
    void connectionCompleted();

public Q_SLOTS:
    void portCheckComplete(QString uriString);
    void hostNameCheckComplete(QHostInfo host);
    void clientConnected();
    void clientDisconnected();
    void heartbeat();
    void amqperror(Amqp::Error error);
    void socketError(QAbstractSocket::SocketError error);
    void socketStateChanged(QAbstractSocket::SocketState state);
    void sslErrors(QList<QSslError> errors);

protected:
    explicit RabbitManager(QObject *parent = nullptr);

    void setGroupProtocol(const QString &groupProtocol);

private:
    void applySettings();
    void startPortCheck();
    void startConnectionWithValidURL();
    void scheduleRetry();
    void failWith(const QString &error);
    void failWithoutBroker();
    void setLastConnectionError(const QString &error);
    void setIpAddress(const QString &address);
    void releaseClient();
    void abandonAttempt();
    void dropPortChecker();
    QString clientKey() const;
    // False when a configured CA file holds no certificate.
    bool sslConfiguration(QSslConfiguration *configuration) const;

    RabbitState m_state = initial;
    QString m_lastConnectionError;
    QString m_groupProtocol = QStringLiteral("Rabbit");
    QString m_ipAddress;
    QDateTime m_lastReceiveDate;
    QString m_hostName;
    int m_hostPort = 0;
    QString m_login;
    QString m_password;
    QString m_virtualHost;
    QString m_caCertificatesPath;
    QString m_rmqUri;

    QPointer<PortChecker> m_portChecker;
    int m_hostLookupId = -1;
    QTimer *m_retryTimer = nullptr;
    QSharedPointer<AmqpClient> m_client;
    QHash<QString, QWeakPointer<ExclusiveRabbitConnection>> m_ownerConnections;
};
