/*
 * Keeps a WebSocketClient in place between start() and stop() and turns its signals into a
 * connection status. openClient() makes and wires a client; when that client reports its end,
 * webSocketDisconnected() drops it and arms a timer whose timeout calls openClient() again. The
 * started flag and the client pointer gate this loop: no client is made while stopped or while
 * another is held. Incoming messages pass from the client's signal straight to this object's
 * handleMessage signal.
 */
#include "WebSocketSignalingMessenger.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "NetworkConnection.h"
#include "TLCommon.h"
#include "WebSocketClient.h"

#include <QTimer>

namespace {

// Whole messages (session descriptions among them) only with the transport's debug switch on;
// the request names are enough to follow a session.
bool debugWebSocket()
{
    return settingValue(QStringLiteral("debugWebSocket"), false).toBool();
}

}

WebSocketSignalingMessenger::WebSocketSignalingMessenger(const QString &connectionInfo, QObject *parent)
    : SignalingMessenger(connectionInfo, parent)
    , m_retryTimer(new QTimer(this))
{
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(retryInterval);
    connect(m_retryTimer, &QTimer::timeout, this, &WebSocketSignalingMessenger::openClient);
}

WebSocketSignalingMessenger::~WebSocketSignalingMessenger()
{
    // The client is made without a parent, so QObject's child cleanup would not free it.
    stop();
}

void WebSocketSignalingMessenger::start()
{
    // On a repeated start() this drops the client in use; otherwise openClient() would find
    // m_client set and return.
    stop();
    setConnectionStatus(ConnectionStatusType::Connecting);
    m_started = true;
    openClient();
}

void WebSocketSignalingMessenger::stop()
{
    // Cleared before the rest, so a timeout or a disconnect handled from here on ends at its first
    // check.
    m_started = false;
    m_retryTimer->stop();
    setConnectionStatus(ConnectionStatusType::Closed);
    releaseClient();
}

void WebSocketSignalingMessenger::sendMessage(QVariantMap message)
{
    // Nothing is queued here: a message sent while stopped or during the retry pause is dropped.
    if (!m_client)
        return;
    const QString request = NetworkConnection::metaRequest(message);
    if (debugWebSocket())
        OCLOG_DEBUG("{}: Sending request {} with msg {}", metaObject()->className(), request, message);
    else
        OCLOG_DEBUG("{}: Sending request {}", metaObject()->className(), request);
    m_client->sendRequest(request, message, connectionInfo());
}

void WebSocketSignalingMessenger::webSocketConnectionCompleted()
{
    setConnectionStatus(ConnectionStatusType::Connected);
}

void WebSocketSignalingMessenger::onHandleMessage(QVariantMap msg)
{
    if (debugWebSocket())
        OCLOG_DEBUG("{}: received msg {}", metaObject()->className(), msg);
    else
        OCLOG_DEBUG("{}: received {}", metaObject()->className(), NetworkConnection::metaRequest(msg));
    Q_EMIT handleMessage(msg);
}

void WebSocketSignalingMessenger::webSocketDisconnected()
{
    if (!m_started)
        return;
    // The session learns of a lost hub through this status; the client itself is spent, since a
    // WebSocketClient never reconnects.
    setConnectionStatus(ConnectionStatusType::Connecting);
    // Must come before the retry, since openClient() does nothing while m_client is set.
    releaseClient();
    OCLOG_DEBUG("{}: no connection to {}, trying again in {} ms", metaObject()->className(), connectionInfo(),
                retryInterval);
    m_retryTimer->start();
}

void WebSocketSignalingMessenger::openClient()
{
    if (!m_started || m_client)
        return;
    m_client = new WebSocketClient(connectionInfo(), hubPort);
    m_client->setIdentifier(TLCommon::clientIdentifier());
    connect(m_client, &WebSocketClient::handleMessage, this, &SignalingMessenger::handleMessage);
    connect(m_client, &WebSocketClient::connectionCompleted, this,
            &WebSocketSignalingMessenger::webSocketConnectionCompleted);
    connect(m_client, &WebSocketClient::disconnected, this, &WebSocketSignalingMessenger::webSocketDisconnected);
}

void WebSocketSignalingMessenger::releaseClient()
{
    if (!m_client)
        return;
    // A client on its way out must not report into the next one's status.
    m_client->disconnect(this);
    // Deferred because this can run inside the client's own disconnected() signal, where a plain
    // delete would destroy the sender in mid-emit.
    m_client->deleteLater();
    m_client = nullptr;
}
