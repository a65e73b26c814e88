#pragma once

// A scripted hub for the session client's tests: it answers the hub's side of the session
// protocol over the real transports (a WebSocket server on the hub port and a broker connection
// in the hub key's group) and the real WebRTC layer (one answering peer connection per client),
// the way a hub admits a client, answers its offers and its data-channel requests. Knobs let a
// test make it fall silent on one step.

#include "AddressCode.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"
#include "TLPeerConnection.h"
#include "TLWebRTCManager.h"
#include "TLWebSocketServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>

class TestHub : public QObject
{
public:
    static constexpr int hubPort = 9001;

    // key: the hub key (the broker group); the WebSocket server listens only when listenLocally.
    // identifier: the hub's own, as a hub restarted on the same machine keeps it; a new one when
    // empty.
    explicit TestHub(const QString &key, bool listenLocally, bool joinBroker, const QString &identifier = QString())
        : hubIdentifier(identifier.isEmpty()
                            ? QStringLiteral("test-hub-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)
                            : identifier)
        , hubKey(key)
        , m_webrtc(TLWebRTCManager::create())
    {
        if (listenLocally) {
            // It listens once this thread's event loop turns.
            m_server = std::make_unique<TLWebSocketServer>(hubKey, hubIdentifier, hubPort);
            connect(m_server.get(), &TLWebSocketServer::handleMessage, this,
                    [this](const QVariantMap &msg) { handleMessage(msg); });
        }
        if (joinBroker) {
            m_broker = RabbitManager::sharedManager(RabbitConnectionType::orbicaster);
            m_connection = m_broker->createConnection(hubKey, hubIdentifier);
            connect(m_connection.data(), &NetworkConnection::handleMessage, this,
                    [this](const QVariantMap &msg, const QString &) { handleMessage(msg); });
            if (m_broker->state() == RabbitManager::initial)
                m_broker->startConnection();
        }
        connect(m_webrtc.data(), &TLWebRTCManager::signalMessageToClientIdentifier, this,
                [this](QVariantMap msg, const QString &client) {
                    if (!answerOffers)
                        return;
                    QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
                    if (withholdAnswer && signal.value(QStringLiteral("type")) == QStringLiteral("answer")
                        && withholdAnswer(signal.value(QStringLiteral("sdp")).toString()))
                        return;
                    if (rewriteAnswer && signal.value(QStringLiteral("type")) == QStringLiteral("answer")) {
                        signal.insert(QStringLiteral("sdp"), rewriteAnswer(signal.value(QStringLiteral("sdp")).toString()));
                        msg.insert(QStringLiteral("signalMessage"), signal);
                    }
                    sendRequest(QStringLiteral("signalMessage"), msg, client);
                });
        connect(m_webrtc.data(), &TLWebRTCManager::receivedFileWithClientIdentifier, this,
                [this](const QString &, const QString &label) { receivedFiles.append(label); });
        connect(m_webrtc.data(), &TLWebRTCManager::peerConnectionFileProgress, this, [this] { ++fileChunksIn; });
        connect(m_webrtc.data(), &TLWebRTCManager::requestRenegotiationWithClientIdentifier, this,
                [this](const QString &client) { sendRequest(QStringLiteral("renegotiation"), {}, client); });
        connect(m_webrtc.data(), &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, this,
                [this](const QByteArray &buffer, const QString &client) {
                    const QJsonDocument document = QJsonDocument::fromJson(buffer);
                    if (document.isObject())
                        handleDataChannelRequest(document.object().toVariantMap(), client, false);
                });
    }

    ~TestHub() override
    {
        for (const QString &client : qAsConst(clients))
            m_webrtc->removePeerConnection(client);
        m_connection.reset();
    }

    bool listening() const { return m_server && m_server->isListening(); }
    bool brokerReady() const { return m_connection && m_connection->isReady(); }

    QSharedPointer<TLPeerConnection> peerConnection(const QString &client) const
    {
        return m_webrtc->peerConnection(client, true, false);
    }

    // The hub lets go of a client's peer connection, as a hub that closes its side does.
    void dropPeerConnection(const QString &client) { m_webrtc->removePeerConnection(client); }

    // Silent from now on, and its peer connections gone: nothing of it answers any more, ICE's
    // checks included, as with a hub that froze or dropped off the network.
    void fallSilent()
    {
        silent = true;
        for (const QString &client : qAsConst(clients))
            dropPeerConnection(client);
    }

    // Signalling to one client, over the endpoint that client used.
    void sendRequest(const QString &request, const QVariantMap &payload, const QString &client)
    {
        if (m_server && m_server->hasClient(client)) {
            QMetaObject::invokeMethod(m_server.get(), "sendRequest", Qt::QueuedConnection, Q_ARG(QString, request),
                                      Q_ARG(QVariantMap, payload), Q_ARG(QString, client));
        } else if (m_connection) {
            m_connection->sendRequest(request, payload, client);
        }
    }

    // A data-channel message to one client, on its peer connection or over the bridge.
    void sendPeerMessage(const QVariantMap &message, const QString &client, bool overBridge)
    {
        if (overBridge) {
            sendRequest(QStringLiteral("dataChannelBridge"), {{QStringLiteral("data"), message}}, client);
            return;
        }
        if (const QSharedPointer<TLPeerConnection> pc = peerConnection(client))
            pc->sendData(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Indented), QString());
    }

    QStringList signalingRequests() const
    {
        QStringList names;
        for (const QVariantMap &msg : received)
            names.append(NetworkConnection::metaRequest(msg));
        return names;
    }
    int countSignaling(const QString &request) const { return signalingRequests().count(request); }
    QStringList peerRequests() const
    {
        QStringList names;
        for (const QVariantMap &msg : peerReceived)
            names.append(msg.value(QStringLiteral("request")).toString());
        return names;
    }
    int countPeer(const QString &request) const { return peerRequests().count(request); }
    // The ICE user fragment of every offer received, in order: a new one marks an ICE restart.
    QStringList offerUfrags() const
    {
        static const QRegularExpression ufrag(QStringLiteral("a=ice-ufrag:(\\S+)"));
        QStringList ufrags;
        for (const QVariantMap &msg : received) {
            const QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
            if (signal.value(QStringLiteral("type")).toString() == QLatin1String("offer"))
                ufrags.append(ufrag.match(signal.value(QStringLiteral("sdp")).toString()).captured(1));
        }
        return ufrags;
    }

    // Knobs.
    QString password;
    QString claimedKey; // sent as "!meta" "groupName" in admission replies when set
    bool answerOffers = true;
    bool answerPings = true;
    bool answerFeatures = true;
    // Takes everything in and answers nothing (its peer connections' own checks aside, which
    // answer in the library's threads).
    bool silent = false;
    QVariantMap features {{QStringLiteral("productName"), QStringLiteral("TestHub")},
                          {QStringLiteral("showScreen"), true},
                          {QStringLiteral("heartbeat"), true}};
    // Rewrites the session description of every answer on its way, as another hub may write it.
    std::function<QString(const QString &sdp)> rewriteAnswer;
    // Offers it returns true for (given their session description) are received but not taken,
    // as by a hub that does not take them, and answers it returns true for are made but never
    // sent, as by a hub that took the offer and whose answer is lost.
    std::function<bool(const QString &sdp)> ignoreOffer;
    std::function<bool(const QString &sdp)> withholdAnswer;
    // Called for every data-channel request from a client (either route), after the hub's own
    // answers: a test answers the requests the hub does not know itself.
    std::function<void(const QVariantMap &msg, const QString &client)> onPeerRequest;

    const QString hubIdentifier;
    const QString hubKey;
    QList<QVariantMap> received;     // signalling envelopes, in arrival order
    QList<QVariantMap> peerReceived; // data-channel messages, either route
    QStringList receivedFiles;       // the sender's names of the files that arrived whole
    int fileChunksIn = 0;            // chunks of files from clients taken so far
    QStringList clients;

private:
    void handleMessage(const QVariantMap &msg)
    {
        const QString request = NetworkConnection::metaRequest(msg);
        const QString client = NetworkConnection::metaIdentifier(msg);
        const QString offered = MessageEnvelope::metaValue(msg, QStringLiteral("password"));
        // Our own broadcasts and probes come back through the hub key.
        if (client == hubIdentifier || client.isEmpty())
            return;
        received.append(msg);
        if (silent)
            return;
        if (request == QLatin1String("validatePassword") || (!offered.isEmpty() && offered != password)) {
            admit(client, offered);
        } else if (request == QLatin1String("webRTCMessage") || request == QLatin1String("signalMessage")) {
            if (!answerOffers)
                return;
            const QVariantMap signal = msg.value(QStringLiteral("signalMessage")).toMap();
            if (ignoreOffer && signal.value(QStringLiteral("type")).toString() == QLatin1String("offer")
                && ignoreOffer(signal.value(QStringLiteral("sdp")).toString()))
                return;
            if (m_webrtc->handleSignalMessage(msg) && !clients.contains(client))
                clients.append(client);
        } else if (request == QLatin1String("renegotiation")) {
            if (const QSharedPointer<TLPeerConnection> pc = peerConnection(client))
                pc->requestRenegotiation(false);
        } else if (request == QLatin1String("dataChannelBridge")) {
            // Like a hub without the bridge, one that does not offer it leaves such requests alone.
            if (!features.value(QStringLiteral("dataChannelBridgeEnabled")).toBool())
                return;
            handleDataChannelRequest(msg.value(QStringLiteral("data")).toMap(), client, true);
        }
    }

    void admit(const QString &client, const QString &offered)
    {
        // A client that comes back starts with a fresh peer connection.
        m_webrtc->removePeerConnection(client);
        // A misconfigured or foreign hub can claim a key that is not its group's.
        QVariantMap meta;
        if (!claimedKey.isEmpty())
            meta.insert(QStringLiteral("groupName"), claimedKey);
        if (!password.isEmpty() && offered != password) {
            sendRequest(QStringLiteral("requirePassword"), meta.isEmpty() ? QVariantMap() : QVariantMap {{MessageEnvelope::metaKey, meta}}, client);
            return;
        }
        meta.insert(QStringLiteral("localIPAddress"), QStringLiteral("10.231.0.1"));
        meta.insert(QStringLiteral("zkdeckVersion"), QStringLiteral("7.33.00"));
        sendRequest(QStringLiteral("validPassword"), {{MessageEnvelope::metaKey, meta}}, client);
    }

    void handleDataChannelRequest(const QVariantMap &msg, const QString &client, bool overBridge)
    {
        peerReceived.append(msg);
        if (silent)
            return;
        const QString request = msg.value(QStringLiteral("request")).toString();
        if (request == QLatin1String("needSupportedFeatures") && answerFeatures) {
            sendPeerMessage({{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                             {QStringLiteral("data"), features}},
                            client, overBridge);
            sendPeerMessage({{QStringLiteral("request"), QStringLiteral("permissionUpdate")},
                             {QStringLiteral("state"), true}},
                            client, overBridge);
        } else if (request == QLatin1String("heartbeatPing") && answerPings) {
            sendPeerMessage({{QStringLiteral("request"), QStringLiteral("heartbeatPong")},
                             {QStringLiteral("time"), msg.value(QStringLiteral("time"))}},
                            client, overBridge);
        }
        if (onPeerRequest)
            onPeerRequest(msg, client);
    }

    std::unique_ptr<TLWebSocketServer> m_server;
    QSharedPointer<RabbitManager> m_broker;
    QSharedPointer<RabbitConnection> m_connection;
    QSharedPointer<TLWebRTCManager> m_webrtc;
};
