#pragma once

// The laptop's side of a hub session for the hub tests, built from the real parts a session client
// uses: a WebSocketClient to the hub's port or a broker connection in the hub key's group for the
// signalling, and a WebRTC manager whose sending peer connection makes the offers. It speaks the
// client's side of the protocol: "validatePassword" first, then "webRTCMessage" envelopes with the
// password stamped on each; "signalMessage" and "renegotiation" from the hub go to the peer
// connection, and data-channel messages are recorded as maps.

#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "TLCommon.h"
#include "TLPeerConnection.h"
#include "TLWebRTCManager.h"
#include "WebSocketClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class HubTestClient : public QObject
{
public:
    enum class Route { WebSocket, Broker };

    // hub: the address (WebSocket) or the key (broker).
    HubTestClient(Route route, const QString &hub, const QString &identifier, const QString &displayName = QString())
        : m_route(route)
        , m_identifier(identifier)
        , m_displayName(displayName)
    {
        if (route == Route::WebSocket) {
            m_webSocket = new WebSocketClient(hub, 9001, this);
            m_webSocket->setIdentifier(identifier);
            connect(m_webSocket, &WebSocketClient::connectionCompleted, this, [this] { m_ready = true; });
            connect(m_webSocket, &WebSocketClient::handleMessage, this, &HubTestClient::received);
        } else {
            m_broker = RabbitManager::sharedManager(RabbitConnectionType::orbicaster);
            m_connection = m_broker->createConnection(hub, identifier);
            connect(m_connection.data(), &NetworkConnection::handleMessage, this,
                    [this](QVariantMap message, QString routingKey) {
                        // The hub key's group also carries every other client's requests.
                        if (routingKey != m_identifier && !m_extraKeys.contains(routingKey))
                            return;
                        received(message);
                    });
            if (m_broker->state() == RabbitManager::initial)
                m_broker->startConnection();
        }
    }

    ~HubTestClient() override { closePeer(); }

    bool ready() const
    {
        return m_route == Route::WebSocket ? m_ready : (m_connection && m_connection->isReady());
    }

    QString identifier() const { return m_identifier; }
    QString password;
    // Change each signal message before it leaves, or before the peer connection takes it, as
    // another program would write or read it; an empty map is dropped.
    std::function<QVariantMap(QVariantMap)> rewriteSignal;
    std::function<QVariantMap(QVariantMap)> rewriteReceivedSignal;

    // Sends under the connection's own identifier unless meta names another.
    void send(const QString &request, QVariantMap meta = {}, QVariantMap payload = {})
    {
        if (!meta.contains(QStringLiteral("password")))
            meta.insert(QStringLiteral("password"), password);
        if (!m_displayName.isEmpty() && !meta.contains(QStringLiteral("displayName")))
            meta.insert(QStringLiteral("displayName"), m_displayName);
        payload.insert(MessageEnvelope::metaKey, meta);
        if (m_webSocket)
            m_webSocket->sendRequest(request, payload);
        else
            QMetaObject::invokeMethod(m_connection.data(), "sendRequest", Qt::QueuedConnection,
                                      Q_ARG(QString, request), Q_ARG(QVariantMap, payload),
                                      Q_ARG(QString, m_connection->groupName()));
    }

    // Also hear replies addressed to another identifier (a sentinel sent under it).
    void listenTo(const QString &identifier)
    {
        m_extraKeys.append(identifier);
        if (m_connection)
            m_connection->addRoutingKey(identifier);
    }

    // Starts the peer connection towards the hub: the first offer goes out now.
    void startPeer()
    {
        m_rtc = TLWebRTCManager::create();
        connect(m_rtc.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [this](QVariantMap msg, QString) {
                    if (rewriteSignal)
                        msg = rewriteSignal(msg);
                    if (msg.isEmpty())
                        return;
                    offersAndCandidates.append(msg);
                    if (m_sendSignals)
                        send(QStringLiteral("webRTCMessage"), {}, msg);
                });
        connect(m_rtc.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, this,
                [this](QByteArray buffer, QString) {
                    const QJsonObject object = QJsonDocument::fromJson(buffer).object();
                    if (!object.contains(QStringLiteral("check")))
                        dataMessages.append(object.toVariantMap());
                });
        peer = m_rtc->peerConnection(TLCommon::hostName(), false, true);
        peer->requestRenegotiation(false);
    }

    // Makes an offer without sending it (to replay it with other credentials).
    void holdSignals() { m_sendSignals = false; }

    void closePeer()
    {
        if (m_rtc && peer)
            m_rtc->removePeerConnection(TLCommon::hostName());
        peer.reset();
    }

    // The laptop's signalling goes without a word, as when it quits or loses the network: the
    // WebSocket closes (the broker has nothing to close; the laptop just falls silent).
    void closeSignalling()
    {
        if (m_webSocket)
            delete m_webSocket.data();
        m_ready = false;
    }

    bool peerConnected() const { return peer && peer->connectionState() == TLPeerConnection::Connected; }

    void sendData(const QVariantMap &msg)
    {
        peer->sendData(QJsonDocument(QJsonObject::fromVariantMap(msg)).toJson(QJsonDocument::Indented), QString());
    }

    QStringList requests() const
    {
        QStringList names;
        for (const QVariantMap &message : messages)
            names.append(NetworkConnection::metaRequest(message));
        return names;
    }
    QVariantMap last(const QString &request) const
    {
        for (int i = messages.size() - 1; i >= 0; --i) {
            if (NetworkConnection::metaRequest(messages.at(i)) == request)
                return messages.at(i);
        }
        return {};
    }

    // What the client received, without the permission updates the hub's re-checks may add at any
    // time (another client's peer connection that changes state triggers one for everybody).
    QList<QVariantMap> dataMessagesBesidesPermissions() const
    {
        QList<QVariantMap> messages;
        for (const QVariantMap &message : dataMessages) {
            if (message.value(QStringLiteral("request")).toString() != QLatin1String("permissionUpdate"))
                messages.append(message);
        }
        return messages;
    }

    QStringList dataRequests() const
    {
        QStringList names;
        for (const QVariantMap &message : dataMessages)
            names.append(message.value(QStringLiteral("request")).toString());
        return names;
    }

    QList<QVariantMap> messages;
    QList<QVariantMap> dataMessages;
    QList<QVariantMap> offersAndCandidates;
    QSharedPointer<TLPeerConnection> peer;
    QSharedPointer<TLWebRTCManager> rtc() const { return m_rtc; }

private:
    void received(const QVariantMap &message)
    {
        const QString request = NetworkConnection::metaRequest(message);
        if (request == QLatin1String("heartbeat"))
            return;
        messages.append(message);
        if (!m_rtc)
            return;
        if (request == QLatin1String("signalMessage")) {
            const QVariantMap signal = rewriteReceivedSignal ? rewriteReceivedSignal(message) : message;
            if (!signal.isEmpty())
                m_rtc->handleSignalMessage(signal);
        } else if (request == QLatin1String("renegotiation") && peer)
            peer->requestRenegotiation(false);
    }

    const Route m_route;
    const QString m_identifier;
    const QString m_displayName;
    bool m_ready = false;
    bool m_sendSignals = true;
    QStringList m_extraKeys;
    QPointer<WebSocketClient> m_webSocket;
    QSharedPointer<RabbitManager> m_broker;
    QSharedPointer<RabbitConnection> m_connection;
    QSharedPointer<TLWebRTCManager> m_rtc;
};
