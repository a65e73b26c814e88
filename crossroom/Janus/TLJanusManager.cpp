/*
 * Carries the session's traffic over one WebSocket: what the base class emits as
 * sendMessageToJanus goes out on the socket, and what the socket receives goes to
 * handleJanusMessage. A connect starts a new session, and a disconnect arms a single-shot timer
 * that opens the same socket again. connectToServer has to come first, since outgoing messages are
 * dropped while there is no socket client.
 */
#include "TLJanusManager.h"

#include "JanusTransaction.h"
#include "TLCommon.h"
#include "TLVCManagerSocketClient.h"

#include <QTimer>

#include <algorithm>

TLJanusManager::TLJanusManager(const QString &identifier, QObject *parent)
    : TLAbstractJanusManager(identifier, QString(), QVariant(0), parent)
    , m_reconnectTimer(new QTimer(this))
{
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &TLJanusManager::reconnect);
    connect(this, &TLAbstractJanusManager::sendMessageToJanus, this, &TLJanusManager::onSendMessageToJanus);
}

TLJanusManager::~TLJanusManager()
{
    // While this object is whole: the session's end still reaches the socket.
    m_reconnectTimer->stop();
    close();
}

void TLJanusManager::connectToServer(const QString &address)
{
    // Room 0 stands for no room yet: a handle attached with it creates a room instead of joining
    // one.
    setRoom(QVariant(0));
    if (address.startsWith(QLatin1String("ws://")) || address.startsWith(QLatin1String("wss://")))
        m_url = address;
    else
        m_url = QStringLiteral("ws://%1:8188").arg(address);
    m_secondName = m_url;
    if (m_socketClient)
        return;
    m_socketClient = new TLVCManagerSocketClient(this);
    connect(m_socketClient, &TLVCManagerSocketClient::connectedSignal, this, &TLJanusManager::socketDidConnect);
    connect(m_socketClient, &TLVCManagerSocketClient::disconnectedSignal, this, &TLJanusManager::socketDidDisconnect);
    connect(m_socketClient, &TLVCManagerSocketClient::messageSignal, this, &TLAbstractJanusManager::handleJanusMessage);
    m_socketClient->open(m_url, QString::fromLatin1(TLVCManagerSocketClient::subProtocol));
}

void TLJanusManager::setSocketConnectedStatus(bool state)
{
    m_connected = state;
    if (state)
        createSession();
}

void TLJanusManager::socketDidConnect()
{
    OCLOG_INFO("{}: connected to the gateway at {}", TLCommon::objectDescription(this), m_url);
    m_reconnectTimer->stop();
    m_reconnectDelayMs = firstReconnectDelayMs;
    m_connected = true;
    createSession();
}

void TLJanusManager::socketDidDisconnect()
{
    if (m_connected)
        OCLOG_INFO("{}: the gateway connection closed; opening it again", TLCommon::objectDescription(this));
    m_connected = false;
    // A further disconnect while an attempt is already due neither restarts the wait nor doubles
    // the delay.
    if (m_reconnectTimer->isActive())
        return;
    m_reconnectTimer->start(m_reconnectDelayMs);
    // The timer above took the old value, so the waits run 250, 500, 1000, 2000, 4000 and then
    // 8000 ms until a connect resets them.
    m_reconnectDelayMs = std::min(m_reconnectDelayMs * 2, longestReconnectDelayMs);
}

void TLJanusManager::reconnect()
{
    if (m_socketClient && !m_connected)
        m_socketClient->reopen();
}

void TLJanusManager::onSendMessageToJanus(QVariantMap msg)
{
    if (m_socketClient)
        m_socketClient->sendMessage(msg);
}
