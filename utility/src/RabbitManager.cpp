/*
 * Finds a broker, keeps a client logged in to it and makes the connections that use it. An attempt
 * runs from startConnection through a probe of the candidate ports and a lookup of the host name
 * to startConnectionWithValidURL, which takes a client from a registry or makes one. The outcome
 * is told through setState, which the connections follow. A failure before there is a client is
 * retried by m_retryTimer, while a client that exists reconnects by itself. Managers with equal
 * login data share one client, so each one only disconnects from it and drops its reference when
 * it stops.
 */
#include "RabbitManager.h"

#include "AmqpExchange.h"
#include "AmqpQueue.h"
#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "BrokerDefaults.h"
#include "DirectRabbitConnection.h"
#include "ExclusiveRabbitConnection.h"
#include "PortChecker.h"
#include "RabbitConnection.h"
#include "RabbitCrossRoomManager.h"
#include "RabbitOrbicasterManager.h"
#include "RabbitPMQConnectManager.h"
#include "TLCommon.h"

#include <QHostAddress>
#include <QMetaType>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace {

// GUI thread only, like everything of the managers.
QHash<QString, QWeakPointer<RabbitManager>> &managerRegistry()
{
    // Weak references, so the registry keeps no manager alive. The entry of a deleted one stays
    // behind, yields null and is overwritten when its type is asked for again.
    static QHash<QString, QWeakPointer<RabbitManager>> registry;
    return registry;
}

// Weak as well: a client lives as long as some manager holds it in m_client.
QHash<QString, QWeakPointer<AmqpClient>> &clientRegistry()
{
    static QHash<QString, QWeakPointer<AmqpClient>> registry;
    return registry;
}

// Qt needs these types registered by name to carry them through queued connections. The static
// lambda runs on the first call only, so each entry point may call this freely.
void registerMetaTypes()
{
    static const bool once = [] {
        qRegisterMetaType<Amqp::Error>("Amqp::Error");
        qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
        qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
        qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
        qRegisterMetaType<QHostInfo>("QHostInfo");
        qRegisterMetaType<RabbitManager::RabbitState>("RabbitManager::RabbitState");
        return true;
    }();
    Q_UNUSED(once)
}

// For example "::1" becomes "[::1]", while "localhost" is returned as it is.
QString uriHost(const QString &host)
{
    // An IPv6 literal needs its brackets inside a URI.
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
}

// A raw '@', ':' or '/' in a login or password would read as URI syntax; '@' becomes "%40". The
// encoded text is pure ASCII, so the Latin-1 conversion loses nothing.
QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}

// Returns the live manager of the type or makes one. A new manager is configured but not started;
// its state is initial until startConnection. The type is matched by prefix for the first two
// kinds, yet registered in full, so two types with the same prefix get separate managers.
QSharedPointer<RabbitManager> RabbitManager::sharedManager(const QString &type)
{
    registerMetaTypes();
    QHash<QString, QWeakPointer<RabbitManager>> &registry = managerRegistry();
    if (QSharedPointer<RabbitManager> live = registry.value(type).toStrongRef())
        return live;

    RabbitManager *manager = nullptr;
    if (type.startsWith(RabbitConnectionType::orbicaster) || type.startsWith(RabbitConnectionType::remoteJanusManager))
        manager = new RabbitOrbicasterManager;
    else if (type == RabbitConnectionType::crossRoom)
        manager = new RabbitCrossRoomManager;
    else if (type == RabbitConnectionType::pmqConnect)
        manager = new RabbitPMQConnectManager;
    else
        manager = new RabbitManager;

    QSharedPointer<RabbitManager> shared(manager);
    // Comes after the constructor, because a derived manager may set there the group protocol that
    // the setting keys are built from, and the defaults that settings override.
    manager->applySettings();
    registry.insert(type, shared);
    return shared;
}

RabbitManager::RabbitManager(QObject *parent)
    : QObject(parent)
    , m_lastReceiveDate(QDateTime::currentDateTime())
    , m_retryTimer(new QTimer(this))
{
    registerMetaTypes();
    // Each failure starts the timer anew through scheduleRetry; it does not repeat by itself.
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        // Only a failure without a client of ours waits for this timer; a client that lost the
        // broker reconnects by itself.
        if (m_state == failed && !m_client)
            startPortCheck();
    });
}

RabbitManager::~RabbitManager()
{
    if (debugEnabled())
        OCLOG_DEBUG("{}: Deleted manager", TLCommon::objectDescription(this));
    // Connections hold their manager through a shared pointer, so those from createConnection are
    // gone by now. What remains is a pending probe, lookup or retry and the share in the client.
    stopConnection();
}

// The state is stored before the signal, so a slot that reads state() sees the new one. Setting
// the same state again is silent, which lets several error handlers report one failure.
void RabbitManager::setState(RabbitState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

void RabbitManager::setLastReceiveDate(const QDateTime &date)
{
    if (m_lastReceiveDate == date)
        return;
    m_lastReceiveDate = date;
    Q_EMIT lastReceiveDateChanged(m_lastReceiveDate);
}

void RabbitManager::setGroupProtocol(const QString &groupProtocol)
{
    if (m_groupProtocol == groupProtocol)
        return;
    m_groupProtocol = groupProtocol;
    Q_EMIT groupProtocolChanged(m_groupProtocol);
}

void RabbitManager::setLastConnectionError(const QString &error)
{
    if (m_lastConnectionError == error)
        return;
    m_lastConnectionError = error;
    Q_EMIT lastConnectionErrorChanged(m_lastConnectionError);
}

void RabbitManager::setIpAddress(const QString &address)
{
    if (m_ipAddress == address)
        return;
    m_ipAddress = address;
    Q_EMIT ipAddressChanged(m_ipAddress);
}

// The protocol goes between the fixed prefix and the item: protocol "x" and item "Login" give
// "netMessengerxLogin". The plain rabbit protocol adds nothing and gives "netMessengerLogin".
QString RabbitManager::settingKey(const QString &item) const
{
    const QString prefix = m_groupProtocol == RabbitConnectionType::rabbit ? QString() : m_groupProtocol;
    return QStringLiteral("netMessenger%1%2").arg(prefix, item);
}

bool RabbitManager::debugEnabled()
{
    return settingValue(QStringLiteral("debugRabbit"), false).toBool();
}

// The URIs built here carry login and password, so they are logged only in this form.
QString RabbitManager::printableUri(const QString &uri)
{
    return QUrl(uri).toString(QUrl::RemoveUserInfo);
}

// Reads the settings into the members without touching a running connection; restart applies them.
// An empty text setting counts as absent, so a value preset by a derived class survives, and the
// defaults fill only what is still empty.
void RabbitManager::applySettings()
{
    const auto text = [](const QString &key) { return settingValue(key).toString(); };
    const QString prefix = m_groupProtocol == RabbitConnectionType::rabbit ? QString() : m_groupProtocol;
    const QString plainHostName = text(QStringLiteral("netMessengerHostName"));

    // The manager's own host setting wins, then the plain one. The two excluded kinds skip the
    // plain host at this point, so that it does not replace a host they have preset.
    if (const QString hostName = text(settingKey(QStringLiteral("HostName"))); !hostName.isEmpty())
        m_hostName = hostName;
    else if (!prefix.startsWith(RabbitConnectionType::orbicaster)
             && !prefix.startsWith(RabbitConnectionType::remoteJanusManager) && !plainHostName.isEmpty())
        m_hostName = plainHostName;
    // Reached when neither a setting nor a constructor gave a host. The plain name is a candidate
    // here for every kind, the excluded ones too, as any host is better than none.
    if (m_hostName.isEmpty()) {
        const QString candidates[] = {text(QStringLiteral("netMessengerRabbitHostName")), plainHostName,
                                      BrokerDefaults::text(BrokerDefaults::linkedHubsHostNameKey,
                                                           BrokerDefaults::linkedHubsHostName)};
        for (const QString &candidate : candidates) {
            if (!candidate.isEmpty()) {
                m_hostName = candidate;
                break;
            }
        }
    }

    // A missing or non-numeric setting converts to 0 and is ignored, like a negative one. A port
    // set earlier is then kept, and the default is used only when there is none.
    if (const int port = settingValue(settingKey(QStringLiteral("HostPort"))).toInt(); port > 0)
        m_hostPort = port;
    else if (m_hostPort == 0)
        m_hostPort = BrokerDefaults::port;

    if (const QString login = text(settingKey(QStringLiteral("Login"))); !login.isEmpty())
        m_login = login;
    if (m_login.isEmpty())
        m_login = BrokerDefaults::text(BrokerDefaults::loginKey, BrokerDefaults::login);

    if (const QString password = text(settingKey(QStringLiteral("Password"))); !password.isEmpty())
        m_password = password;
    if (m_password.isEmpty())
        m_password = BrokerDefaults::text(BrokerDefaults::passwordKey, BrokerDefaults::password);

    if (const QString virtualHost = text(settingKey(QStringLiteral("VirtualHost"))); !virtualHost.isEmpty())
        m_virtualHost = virtualHost;
    if (m_virtualHost.isEmpty())
        m_virtualHost = BrokerDefaults::virtualHost;

    // Taken over even when empty, unlike the values above: removing the setting leads back to the
    // system's certificates in sslConfiguration.
    m_caCertificatesPath = text(settingKey(QStringLiteral("CaCertificates")));
}

// Allowed only from the initial state; a manager in another state goes through restart. A URI kept
// from an earlier attempt makes the probe and the lookup unnecessary.
void RabbitManager::startConnection()
{
    if (!TL_ASSERT(state() == RabbitState::initial, QStringLiteral("RabbitManager: Trying to start when already started")))
        return;
    setState(attempting);
    if (m_rmqUri.isEmpty())
        startPortCheck();
    else
        startConnectionWithValidURL();
}

void RabbitManager::stopConnection()
{
    // Nothing of this attempt may move the manager once it is stopped: no retry, no probe result,
    // no host lookup and no event of the client it had.
    abandonAttempt();
    // Before the state change, so that connections reacting to initial find no client any more and
    // do not try to use it.
    releaseClient();
    if (m_state == initial)
        return;
    OCLOG_INFO("RabbitManager: Stopped");
    setState(initial);
}

// Clearing the URI forces a fresh probe, so that changed host, port or login settings take effect;
// stopConnection by itself keeps it.
void RabbitManager::restart()
{
    m_rmqUri.clear();
    stopConnection();
    startConnection();
}

void RabbitManager::abandonAttempt()
{
    m_retryTimer->stop();
    dropPortChecker();
    // -1 means that no lookup is pending.
    if (m_hostLookupId != -1) {
        QHostInfo::abortHostLookup(m_hostLookupId);
        m_hostLookupId = -1;
    }
}

// Also called from portCheckComplete, that is, inside the checker's own signal, which is why the
// checker is deleted later and not at once. It does nothing when there is none.
void RabbitManager::dropPortChecker()
{
    if (!m_portChecker)
        return;
    m_portChecker->cancel();
    m_portChecker->disconnect(this);
    m_portChecker->deleteLater();
    m_portChecker = nullptr;
}

void RabbitManager::releaseClient()
{
    if (!m_client)
        return;
    // Needed because another manager may hold the same client: it then lives on and keeps
    // signalling, and this manager must not follow.
    m_client->disconnect(this);
    m_client.reset();
}

void RabbitManager::startPortCheck()
{
    // A known URI means that a probe has succeeded already. Code that wants a new probe clears
    // m_rmqUri first, as the failure paths do.
    if (!m_rmqUri.isEmpty())
        return;
    // A retry arrives here in the failed state. Without this change the results of the probe and
    // the lookup would be ignored, as both handlers go on only while attempting.
    setState(attempting);
    dropPortChecker();

    // The configured port comes first, followed by the fallbacks in their given order.
    QList<int> ports {m_hostPort};
    for (int port : BrokerDefaults::fallbackPorts)
        ports.append(port);
    QStringList uris;
    for (int port : ports) {
        uris.append(QStringLiteral("amqps://%1:%2@%3:%4")
                        .arg(percentEncoded(m_login), percentEncoded(m_password), uriHost(m_hostName))
                        .arg(port));
    }
    m_portChecker = new PortChecker(
        uris, BrokerDefaults::number(BrokerDefaults::portCheckTimeoutKey, BrokerDefaults::portCheckTimeout), this);
    connect(m_portChecker, &PortChecker::checkCompletion, this, &RabbitManager::portCheckComplete);
    m_portChecker->start();
}

// Receives the URI that answered, or an empty string when none did. Both kinds of failure leave
// the state failed without a client, which is what the retry timer checks for before it probes
// again.
void RabbitManager::portCheckComplete(QString uriString)
{
    dropPortChecker();

    if (uriString.isEmpty()) {
        if (BrokerDefaults::isPlaceholderHost(m_hostName))
            failWithoutBroker();
        else
            failWith(QStringLiteral("No connection URI found"));
        scheduleRetry();
        return;
    }

    m_rmqUri = uriString;
    if (m_state != attempting)
        return;
    OCLOG_DEBUG("RabbitManager: {} answers", printableUri(m_rmqUri));
    // The address is needed for clientKey; the connection itself is still made with the host name
    // in the URI. The id is kept so that the lookup can be aborted and its answer recognised.
    m_hostLookupId = QHostInfo::lookupHost(m_hostName, this, SLOT(hostNameCheckComplete(QHostInfo)));
}

void RabbitManager::hostNameCheckComplete(QHostInfo host)
{
    // An answer to an earlier lookup is dropped, so it cannot set the address for the current
    // attempt.
    if (host.lookupId() != m_hostLookupId)
        return;
    m_hostLookupId = -1;
    if (m_state != attempting)
        return;

    if (host.error() != QHostInfo::NoError || host.addresses().isEmpty()) {
        // A lookup can succeed and still bring no address; it then has no error text of its own.
        const QString reason = host.error() != QHostInfo::NoError ? host.errorString()
                                                                  : QStringLiteral("no address for %1").arg(m_hostName);
        failWith(QStringLiteral("HostName Check failed: ") + reason);
        // The probe's URI is forgotten so that the retry probes afresh; a name that does not
        // resolve now may well resolve after the delay.
        m_rmqUri.clear();
        scheduleRetry();
        return;
    }

    // Must precede the next call, which builds the client key from this address. When a name has
    // several addresses, the first one counts.
    setIpAddress(host.addresses().constFirst().toString());
    startConnectionWithValidURL();
}

// The error is stored before the state changes, so slots of stateChanged can read the reason. It
// starts no retry; callers do that with scheduleRetry.
void RabbitManager::failWith(const QString &error)
{
    setLastConnectionError(error);
    OCLOG_ERROR("RabbitManager Error: {}", error);
    setState(failed);
}

void RabbitManager::failWithoutBroker()
{
    // A broker is optional: without one the program works over direct routes only. Said once per
    // host and process, not by every manager at every retry.
    static QSet<QString> told;
    // Lower case, because host names differing only in case are the same host and should be told
    // once.
    const QString host = m_hostName.toLower();
    if (!told.contains(host)) {
        told.insert(host);
        OCLOG_INFO("RabbitManager: no broker configured ({} is a placeholder); the services over a broker stay off",
                   m_hostName);
    } else {
        OCLOG_DEBUG("RabbitManager: still no broker at {}", m_hostName);
    }
    setLastConnectionError(QStringLiteral("No connection URI found"));
    setState(failed);
}

// Starting a running timer restarts it, so at most one retry is pending. The timer's slot checks
// the state again when it fires.
void RabbitManager::scheduleRetry()
{
    m_retryTimer->start(BrokerDefaults::number(BrokerDefaults::retryDelayKey, BrokerDefaults::retryDelay));
}

// The line break keeps neighbouring fields apart: without it login "ab" with password "c" would
// give the same key as "a" with "bc". A setting that changes how a client logs in or whom it
// trusts belongs in this list, or managers would share a client set up differently.
QString RabbitManager::clientKey() const
{
    // Managers share a client only when it would log in exactly as they would: same broker, port,
    // credentials, virtual host and trusted CAs. Never logged (it holds the password).
    return QStringList {m_ipAddress,
                        QString::number(QUrl(m_rmqUri).port()),
                        m_login,
                        m_password,
                        m_virtualHost,
                        m_caCertificatesPath}
        .join(QLatin1Char('\n'));
}

// Returns false only when a CA path is configured and yields no PEM certificate; the configuration
// then trusts nobody and is not to be used. Without a path the system's certificates apply.
bool RabbitManager::sslConfiguration(QSslConfiguration *configuration) const
{
    *configuration = QSslConfiguration::defaultConfiguration();
    configuration->setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (m_caCertificatesPath.isEmpty()) {
        configuration->setCaCertificates(QSslConfiguration::systemCaCertificates());
        return true;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(m_caCertificatesPath, QSsl::Pem);
    configuration->setCaCertificates(certificates);
    return !certificates.isEmpty();
}

void RabbitManager::startConnectionWithValidURL()
{
    if (!TL_ASSERT(m_rmqUri.length() > 0, QStringLiteral("RabbitManager: No valid URL set")))
        return;
    OCLOG_DEBUG("RabbitManager: Starting connection to server {}", m_hostName);
    // The former client goes first, so its signals cannot mix with those of the next one. It also
    // leaves m_client null for the failure below, which the retry timer requires.
    releaseClient();

    // A configured trust that cannot be read must not quietly become some other trust.
    QSslConfiguration ssl;
    if (!sslConfiguration(&ssl)) {
        failWith(QStringLiteral("No CA certificate in %1").arg(m_caCertificatesPath));
        // Otherwise the retry would end at once in startPortCheck, which returns when a URI is
        // known.
        m_rmqUri.clear();
        scheduleRetry();
        return;
    }

    const QString key = clientKey();
    // Null both for an unknown key and for a client that has been deleted since.
    QSharedPointer<AmqpClient> client = clientRegistry().value(key).toStrongRef();
    const bool created = !client;
    if (created) {
        // Released later rather than at once: the last holder may let go inside one of its signals.
        client = QSharedPointer<AmqpClient>(new AmqpClient, &QObject::deleteLater);
        // This is why the retry timer leaves a manager with a client alone: two parties would be
        // reconnecting.
        client->setAutoReconnect(true);
        client->setSslConfiguration(ssl);
        client->setHeartbeatDelay(5);
        client->setFrameWriteTimeout(1000);
        clientRegistry().insert(key, client);
    }

    // Set before a connected state can be announced, since connections answer it by calling
    // createExchange, which needs m_client.
    m_client = client;
    connect(client.data(), &AmqpClient::connected, this, &RabbitManager::clientConnected);
    connect(client.data(), &AmqpClient::disconnected, this, &RabbitManager::clientDisconnected);
    connect(client.data(), &AmqpClient::heartbeat, this, &RabbitManager::heartbeat);
    connect(client.data(), qOverload<Amqp::Error>(&AmqpClient::error), this, &RabbitManager::amqperror);
    connect(client.data(), &AmqpClient::socketError, this, &RabbitManager::socketError);
    connect(client.data(), &AmqpClient::socketStateChanged, this, &RabbitManager::socketStateChanged);
    connect(client.data(), &AmqpClient::sslErrors, this, &RabbitManager::sslErrors);

    // A new client connects only now, after its signals are wired, so none is missed. A shared one
    // that is connected already will not repeat its signal, so the handler is called directly. A
    // shared one still connecting needs nothing: its signal will come.
    if (created) {
        OCLOG_DEBUG("RabbitManager: connecting to {}/{}", printableUri(m_rmqUri), m_virtualHost);
        client->connectToHost(QUrl(m_rmqUri + QLatin1Char('/') + m_virtualHost));
    } else if (client->isConnected()) {
        clientConnected();
    }
}

void RabbitManager::clientConnected()
{
    OCLOG_INFO("RabbitManager: Connected");
    // Connections start declaring their exchanges within this call, so that is under way before
    // connectionCompleted is emitted.
    setState(connected);
    Q_EMIT connectionCompleted();
}

void RabbitManager::clientDisconnected()
{
    OCLOG_WARN("RabbitManager: Disconnected");
    // No retry is scheduled. The client reconnects by itself, and its connected signal leads
    // straight from disconnected to connected.
    setState(disconnected);
}

void RabbitManager::heartbeat()
{
    if (debugEnabled())
        OCLOG_DEBUG("RabbitManager: heartbeat");
}

// On a running connection the error is logged and stored, but the state stays; a real loss is told
// by clientDisconnected.
void RabbitManager::amqperror(Amqp::Error error)
{
    const QString text = m_client ? m_client->errorString() : QString();
    OCLOG_ERROR("RabbitManager: error {} {}", int(error), text);
    setLastConnectionError(QStringLiteral("AMQP error %1: %2").arg(int(error)).arg(text));
    // A first connection that the broker refuses (a wrong login, say) is a failure, not an
    // attempt that goes on; the client still tries again by itself.
    if (m_state == attempting)
        setState(failed);
}

void RabbitManager::socketError(QAbstractSocket::SocketError error)
{
    OCLOG_ERROR("RabbitManager: socket error {}", int(error));
    // Outside an attempt the stored error is left alone, unlike in amqperror, which replaces it in
    // every state.
    if (m_state != attempting)
        return;
    const QString text = m_client ? m_client->errorString() : QString();
    setLastConnectionError(QStringLiteral("Socket error %1: %2").arg(int(error)).arg(text));
    setState(failed);
}

void RabbitManager::socketStateChanged(QAbstractSocket::SocketState state)
{
    OCLOG_TRACE("RabbitManager: socket state {}", int(state));
}

void RabbitManager::sslErrors(QList<QSslError> errors)
{
    QStringList texts;
    for (const QSslError &error : errors) {
        OCLOG_ERROR("RabbitManager: ssl error {}", error.errorString());
        // An unspecified error is logged but left out of the stored text, as it tells the user
        // nothing.
        if (error.error() != QSslError::UnspecifiedError)
            texts.append(error.errorString());
    }
    // The client's own text says what the handshake met (an unknown CA, say) where the error list
    // may only say that it failed.
    if (m_client && !m_client->errorString().isEmpty())
        texts.append(m_client->errorString());
    // Never ignored: a broker that cannot prove who it is gets no credentials.
    setLastConnectionError(QStringLiteral("TLS error: ") + texts.join(QStringLiteral("; ")));
    if (m_state == attempting)
        setState(failed);
}

QSharedPointer<RabbitConnection> RabbitManager::createConnection(const QString &groupName, const QString &identifier)
{
    return createConnection(groupName, identifier, m_groupProtocol);
}

// The type selects the class: the key-less type gives the plain connection, a suffix selects an
// exclusive owner or sender, and everything else becomes a direct connection. So "xExclusiveOwner"
// makes an owner whatever x is. Returns null when no shared pointer owns the manager.
QSharedPointer<RabbitConnection> RabbitManager::createConnection(const QString &groupName, const QString &identifier,
                                                                 const QString &type)
{
    QSharedPointer<RabbitManager> self = sharedFromThis();
    if (!TL_ASSERT(self, QStringLiteral("RabbitManager: connections need a manager owned by a shared pointer")))
        return {};

    // Connections go with deleteLater: their owners often let go inside one of their signals.
    QSharedPointer<RabbitConnection> connection;
    if (type == RabbitConnectionType::rabbitNoKeys) {
        connection = QSharedPointer<RabbitConnection>(new RabbitConnection(groupName, identifier, self),
                                                      &QObject::deleteLater);
    } else if (type.endsWith(QStringLiteral("ExclusiveOwner"))) {
        // A group has one owner connection per manager. A second request gets the live one, and
        // its identifier is not used; that connection follows the manager's state already.
        if (QSharedPointer<ExclusiveRabbitConnection> live = m_ownerConnections.value(groupName).toStrongRef())
            return live;
        QSharedPointer<ExclusiveRabbitConnection> owner(new ExclusiveRabbitConnection(groupName, identifier, true, self),
                                                        &QObject::deleteLater);
        // Held weakly, so the owner goes when its last user lets go and the next request makes a
        // new one.
        m_ownerConnections.insert(groupName, owner);
        connection = owner;
    } else if (type.endsWith(QStringLiteral("ExclusiveSender"))) {
        connection = QSharedPointer<RabbitConnection>(
            new ExclusiveRabbitConnection(groupName, identifier, false, self), &QObject::deleteLater);
    } else {
        connection = QSharedPointer<RabbitConnection>(new DirectRabbitConnection(groupName, identifier, self),
                                                      &QObject::deleteLater);
    }
    // The connection has missed the state changes before it existed. With a connected manager this
    // starts it at once; otherwise it waits for the signal.
    connection->onRabbitStateChanged(m_state);
    return connection;
}

// Returns null without a client, which callers must check; RabbitConnection then stops and starts
// again at the next connected state.
AmqpExchange *RabbitManager::createExchange(const QString &name)
{
    if (!TL_ASSERT(m_client, QStringLiteral("RabbitManager: no client to create exchange %1 on").arg(name)))
        return nullptr;
    return m_client->createExchange(name);
}

// Same precondition as createExchange. The name may be empty, which RabbitConnection uses for
// queues that the broker names.
AmqpQueue *RabbitManager::createQueue(const QString &name)
{
    if (!TL_ASSERT(m_client, QStringLiteral("RabbitManager: no client to create queue %1 on").arg(name)))
        return nullptr;
    return m_client->createQueue(name);
}
