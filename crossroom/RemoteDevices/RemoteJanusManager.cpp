/*
 * Connects one message exchange to the two sides of cross-room video: a publisher for our devices
 * and one listener per remote device. handleRemoteDeviceKey admits the key of a session party;
 * incoming messages pass only with an admitted key and are then split by fromListener between the
 * publisher and a listener, which is made on first contact. Outgoing messages go through send,
 * which adds our own key. generateNewKey begins a new session by replacing that key and forgetting
 * the admitted ones, while listeners stay until long silence or a full list removes them.
 */
#include "RemoteJanusManager.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "BrokerDefaults.h"
#include "CaptureInfo.h"
#include "DeviceDescription.h"
#include "JanusRabbitBridge.h"
#include "NetworkConnection.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "RemoteJanusListener.h"
#include "RemoteJanusPublisher.h"
#include "TLJanusRelay.h"
#include "TLCommon.h"

#include <QTimer>
#include <QUuid>

namespace {

const QString exchangeName = QStringLiteral("RemoteJanusMananger");
// The gateway the own bridge reaches when "janusAddress" is not set: a deployment value.
const QString defaultGatewayAddress = QStringLiteral("ws://janus.q7n.example:8188/");
constexpr int defaultMaximumListeners = 32;
constexpr qint64 defaultListenerLifetimeMs = 30 * 60 * 1000;
constexpr int expiryCheckMs = 60 * 1000;

QString description(const QObject *object)
{
    return TLCommon::objectDescription(object);
}

// A count or duration from the settings; anything but a positive number gives the default.
qint64 positiveSetting(const QString &key, qint64 defaultValue)
{
    bool ok = false;
    const qint64 value = settingValue(key, defaultValue).toLongLong(&ok);
    return ok && value > 0 ? value : defaultValue;
}

}

RemoteJanusManager *RemoteJanusManager::instance()
{
    static RemoteJanusManager *manager = new RemoteJanusManager();
    return manager;
}

RemoteJanusManager::RemoteJanusManager(QObject *parent)
    : QObject(parent)
    , m_rabbitManager(RabbitManager::sharedManager(RabbitConnectionType::remoteJanusManager))
    , m_maximumListeners(positiveSetting(QStringLiteral("remoteJanusMaximumListeners"), defaultMaximumListeners))
    , m_listenerLifetimeMs(positiveSetting(QStringLiteral("remoteJanusListenerLifetime"), defaultListenerLifetimeMs))
{
    startRabbitConnection();
    if (m_rabbitManager && m_rabbitManager->state() == RabbitManager::initial)
        m_rabbitManager->startConnection();

    // The own bridge, and with it the publisher, is made only when no janusRabbitName is set; this
    // is why the other methods check m_publisher before using it.
    if (settingValue(QStringLiteral("janusRabbitName")).toString().isEmpty()) {
        QString address = settingValue(QStringLiteral("janusAddress")).toString();
        if (address.isEmpty())
            address = defaultGatewayAddress;
        m_bridge = new JanusRabbitBridge(address);
        m_publisher = new RemoteJanusPublisher(m_bridge->key());
        connect(m_publisher, &RemoteJanusPublisher::sendPublisherMessageAll, this,
                &RemoteJanusManager::sendPublisherMessageAll);
        connect(m_publisher, &RemoteJanusPublisher::sendPublisherMessage, this, &RemoteJanusManager::sendPublisherMessage);
    }

    m_expiryTimer = new QTimer(this);
    connect(m_expiryTimer, &QTimer::timeout, this, &RemoteJanusManager::expireListeners);
    // A lifetime under a minute shortens the interval too: 1800000 ms gives a check every 60000
    // ms, 5000 ms one every 5000 ms.
    m_expiryTimer->start(int(qMin<qint64>(expiryCheckMs, m_listenerLifetimeMs)));

    // Comes last because it registers the key with the connection and hands it to the publisher,
    // so both must be set up by now.
    generateNewKey();
}

RemoteJanusManager::~RemoteJanusManager()
{
    // The connection goes first, so no message arrives while the listeners and the publisher are
    // being deleted.
    dropConnection();
    for (const QPointer<RemoteJanusListener> &listener : qAsConst(m_listeners))
        delete listener.data();
    delete m_publisher;
    delete m_bridge;
}

void RemoteJanusManager::setKey(const QString &key)
{
    if (m_key == key)
        return;
    m_key = key;
    Q_EMIT keyChanged(m_key);
}

// Listeners survive the change, but their keys must be announced again before their messages are
// taken or their devices can be requested.
void RemoteJanusManager::generateNewKey()
{
    if (!m_key.isEmpty() && m_connection)
        m_connection->removeRoutingKey(m_key);
    const QString newKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (m_connection)
        m_connection->addRoutingKey(newKey);
    // The parties of the ended session are strangers to the next one.
    m_trustedKeys.clear();
    // The new key is routed before keyChanged and generatedNewKey tell of it, so whoever answers
    // at once can reach us.
    setKey(newKey);
    if (m_publisher)
        m_publisher->setRequestToken(m_key);
    Q_EMIT generatedNewKey(m_key);
}

QStringList RemoteJanusManager::remoteDeviceKeys()
{
    QStringList keys;
    for (const QPointer<RemoteJanusListener> &listener : qAsConst(m_listeners)) {
        if (listener)
            keys.append(listener->key());
    }
    return keys;
}

void RemoteJanusManager::handleRemoteDeviceKey(QString key)
{
    if (key.isEmpty())
        return;
    // A party's first messages may come before the hub announced it to us, and were dropped:
    // it hears where our room is without asking again.
    if (!m_trustedKeys.contains(key)) {
        m_trustedKeys.insert(key);
        if (m_publisher)
            m_publisher->sendRemoteClientInfo(key);
    }
    for (const QPointer<RemoteJanusListener> &listener : qAsConst(m_listeners)) {
        if (listener && listener->key() == key)
            return;
    }
    requireInfo(key);
}

void RemoteJanusManager::requireInfo(const QString &key)
{
    sendListenerMessage(QStringLiteral("requireInfo"), {{QStringLiteral("key"), m_key}}, key);
}

void RemoteJanusManager::registerPublishRequest(const QString &tag, QSharedPointer<CaptureInfo> capture)
{
    if (m_publisher)
        m_publisher->registerPublishRequest(tag, capture);
}

void RemoteJanusManager::unregisterPublishRequest(const QString &tag, QSharedPointer<CaptureInfo> capture)
{
    if (m_publisher)
        m_publisher->unregisterPublishRequest(tag, capture);
}

// Needs a listener that already knows the host and whose key is admitted in the current session. A
// false result stores nothing, so the caller has to ask again later. An empty host is refused
// because it would match a listener with an empty identifier.
bool RemoteJanusManager::requestRemoteDevice(const DeviceDescription &device)
{
    for (const QPointer<RemoteJanusListener> &listener : qAsConst(m_listeners)) {
        if (listener && !device.host.isEmpty() && listener->clientInfo().identifier == device.host
            && isTrustedKey(listener->key())) {
            listener->addRequest(device);
            return true;
        }
    }
    OCLOG_INFO("{}: no known remote device {} to ask for {}", description(this), device.host.left(64),
               device.displayName.left(128));
    return false;
}

// Unlike requestRemoteDevice, this does not ask for an announced key, so a wish left from an ended
// session can still be withdrawn.
void RemoteJanusManager::withdrawRemoteDevice(const DeviceDescription &device)
{
    for (const QPointer<RemoteJanusListener> &listener : qAsConst(m_listeners)) {
        if (listener && listener->clientInfo().identifier == device.host)
            listener->removeRequest(device);
    }
}

void RemoteJanusManager::handleMessage(QVariantMap message, QString)
{
    if (!TL_ASSERT(message.contains(QStringLiteral("fromListener")), QStringLiteral("Message did not contain key fromListener")))
        return;
    const QString sender = NetworkConnection::metaIdentifier(message);
    if (sender == m_identifier)
        return;
    const QString request = NetworkConnection::metaRequest(message);
    const QString senderKey = message.value(QStringLiteral("key")).toString();
    // Checked before listenerForIdentifier, which may create a listener or drop another, so an
    // unannounced sender cannot change the list.
    if (!isTrustedKey(senderKey)) {
        OCLOG_WARN("{}: {} from {} dropped: its key was not announced by the hub session", description(this),
                   request.left(64), sender.left(64));
        return;
    }
    // The flag names the sender's side: true goes to our publisher (a publishRequest, for
    // instance), false to our listener for that device (a remoteClientInfo).
    if (message.value(QStringLiteral("fromListener")).toBool()) {
        if (m_publisher)
            m_publisher->handleMessage(message);
        return;
    }
    if (RemoteJanusListener *listener = listenerForIdentifier(sender))
        listener->handleMessage(message);
}

RemoteJanusListener *RemoteJanusManager::listenerForIdentifier(const QString &identifier)
{
    for (const QPointer<RemoteJanusListener> &listener : qAsConst(m_listeners)) {
        if (listener && listener->clientInfo().identifier == identifier)
            return listener;
    }
    // Run here as well as by the timer, so entries that are overdue or already deleted do not
    // count against the limit.
    expireListeners();
    // With a limit of 32 and 32 listed, one listener without requests is dropped and the new one
    // brings the count back to 32; if all 32 have requests, the new device is refused and its
    // message is lost.
    if (m_listeners.size() >= m_maximumListeners) {
        // Room is made by the longest-silent listener that wants nothing.
        RemoteJanusListener *oldest = nullptr;
        for (const QPointer<RemoteJanusListener> &listener : qAsConst(m_listeners)) {
            if (listener && listener->requests().isEmpty() && (!oldest || listener->idleMs() > oldest->idleMs()))
                oldest = listener;
        }
        if (!oldest) {
            OCLOG_WARN("{}: {} remote devices known already; {} is not listened to", description(this),
                       m_listeners.size(), identifier.left(64));
            return nullptr;
        }
        removeListener(oldest);
    }
    // Made without a parent: removeListener or the destructor deletes it. Its key stays empty
    // until the first remoteClientInfo brings one.
    auto *listener = new RemoteJanusListener(identifier);
    connect(listener, &RemoteJanusListener::sendListenerMessage, this, &RemoteJanusManager::sendListenerMessage);
    connect(listener, &RemoteJanusListener::keyChanged, this, &RemoteJanusManager::didUpdateKey);
    m_listeners.append(listener);
    return listener;
}

QList<RemoteJanusListener *> RemoteJanusManager::listeners() const
{
    QList<RemoteJanusListener *> result;
    for (const QPointer<RemoteJanusListener> &listener : m_listeners) {
        if (listener)
            result.append(listener);
    }
    return result;
}

void RemoteJanusManager::expireListeners()
{
    // Walks a copy because both branches remove from m_listeners. A listener with requests does
    // not expire, however long it is silent.
    const QList<QPointer<RemoteJanusListener>> listed = m_listeners;
    for (const QPointer<RemoteJanusListener> &listener : listed) {
        if (!listener)
            m_listeners.removeAll(listener);
        else if (listener->requests().isEmpty() && listener->idleMs() > m_listenerLifetimeMs)
            removeListener(listener);
    }
}

void RemoteJanusManager::removeListener(RemoteJanusListener *listener)
{
    OCLOG_INFO("{}: forgets remote device {}", description(this), listener->clientInfo().identifier.left(64));
    // Out of the list first, so no lookup can return it, then disconnected, so nothing it still
    // emits reaches us; deleteLater lets a call still running inside it finish.
    m_listeners.removeAll(listener);
    listener->disconnect(this);
    listener->deleteLater();
}

QString RemoteJanusManager::bridgeKey() const
{
    return m_publisher ? m_publisher->bridgeKey() : QString();
}

void RemoteJanusManager::resetRemoteBridgeKey()
{
    if (m_publisher && m_bridge && m_publisher->bridgeKey() != m_bridge->key())
        m_publisher->setBridgeKey(m_bridge->key());
}

// Points the publisher at another bridge until resetRemoteBridgeKey returns it to our own; an
// empty key is ignored and does not reset.
void RemoteJanusManager::handleRemoteBridgeKey(QString key)
{
    if (!m_publisher || key.isEmpty() || key == m_publisher->bridgeKey())
        return;
    m_publisher->setBridgeKey(key);
}

void RemoteJanusManager::dropConnection()
{
    if (!m_connection)
        return;
    // The connection is held by shared pointer and may outlive ours, so it is disconnected before
    // the pointer is released.
    disconnect(m_connection.data(), &NetworkConnection::handleMessage, this, &RemoteJanusManager::handleMessage);
    m_connection.clear();
}

void RemoteJanusManager::startRabbitConnection()
{
    // A restart must not leave the old connection delivering messages as well. The session key is
    // added by generateNewKey, not here, so that call has to follow.
    dropConnection();
    if (!m_rabbitManager)
        return;
    m_identifier = TLCommon::ocIdentifier();
    m_connection = m_rabbitManager->createConnection(exchangeName, m_identifier, RabbitConnectionType::remoteJanusManager);
    if (m_connection)
        connect(m_connection.data(), &NetworkConnection::handleMessage, this, &RemoteJanusManager::handleMessage);
}

void RemoteJanusManager::stopRabbitConnection()
{
    dropConnection();
}

// The key argument is the receiver's address, while m_key goes into the message as the return
// address and replaces any key the caller set. Without a connection or a receiver the message is
// dropped, not queued.
void RemoteJanusManager::send(const QString &request, QVariantMap msg, const QString &key, bool fromListener)
{
    if (!m_connection || key.isEmpty())
        return;
    msg.insert(QStringLiteral("fromListener"), fromListener);
    msg.insert(QStringLiteral("key"), m_key);
    m_connection->sendRequest(request, msg, key);
}

void RemoteJanusManager::sendListenerMessage(QString request, QVariantMap msg, QString key)
{
    send(request, msg, key, true);
}

void RemoteJanusManager::sendPublisherMessage(QString request, QVariantMap msg, QString key)
{
    send(request, msg, key, false);
}

void RemoteJanusManager::sendPublisherMessageAll(QString request, QVariantMap msg)
{
    if (!m_connection)
        return;
    // Only to the parties of this session: the known ones in list order, then those the hub
    // announced that have not told us about themselves yet (they may have asked before they
    // were announced, and that question was dropped).
    QStringList sent;
    // With listeners for keys A and B, and A, B and C announced, the order is A, B, C; without the
    // sent list A and B would get the message twice.
    for (const QPointer<RemoteJanusListener> &listener : qAsConst(m_listeners)) {
        if (listener && isTrustedKey(listener->key()) && !sent.contains(listener->key())) {
            sent.append(listener->key());
            send(request, msg, listener->key(), false);
        }
    }
    // Sorted because the set yields its keys in no fixed order.
    QStringList announced = m_trustedKeys.values();
    announced.sort();
    for (const QString &key : qAsConst(announced)) {
        if (!sent.contains(key))
            send(request, msg, key, false);
    }
}

void RemoteJanusManager::didUpdateKey(QString key)
{
    Q_EMIT newRemoteKey(key);
}

QSharedPointer<RabbitManager> RemoteJanusManager::janusRabbitManager()
{
    return m_rabbitManager;
}

bool RemoteJanusManager::isConfiguredBrokerHost(const QString &hostName)
{
    if (hostName.isEmpty())
        return false;
    const auto text = [](const QString &key) { return settingValue(key).toString(); };
    const QSharedPointer<RabbitManager> broker = janusRabbitManager();
    // Settings are read on each call, so a changed one counts at once. The last two have built-in
    // fallbacks; the others may be empty and are then skipped below.
    const QString configured[] = {
        broker ? text(broker->settingKey(QStringLiteral("HostName"))) : QString(),
        text(QStringLiteral("netMessengerRabbitHostName")),
        text(QStringLiteral("netMessengerHostName")),
        settingValue(BrokerDefaults::linkedHubsHostNameKey, BrokerDefaults::linkedHubsHostName).toString(),
        settingValue(BrokerDefaults::sessionHostNameKey, BrokerDefaults::sessionHostName).toString(),
    };
    for (const QString &host : configured) {
        // The whole name must match apart from case: BROKER1 matches broker1, but not
        // broker1.local.
        if (!host.isEmpty() && host.compare(hostName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
