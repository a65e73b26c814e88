/*
 * Carries a casting session between the laptop and a Python child process. Signalling that arrives
 * at the WebSocket server is written to the child as one JSON object per line, and each line the
 * child prints is a report that either goes out to the laptop as signalling or updates the state
 * the getters return. Reports are read from a Qt signal, so a getter changes only while this
 * thread's event loop turns. Admission comes first: it clears the offer and frame counts and
 * resets the media side before the laptop is told it is in.
 */
#pragma once

// CastingHubSide played by a hub of another make, reached by address: this process answers its
// signalling on the hub port, and an independent WebRTC implementation (aiortc, in
// foreign_hub.py) is its media side. What that side does differently from ours counts: it ends
// its receiving track on every offer after a connection's first.

#include "CastingHubSide.h"
#include "ChildProcess.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "TLCommon.h"
#include "TLWebSocketServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <memory>

class ForeignCastingHub : public QObject, public CastingHubSide
{
public:
    static constexpr int hubPort = 9001;

    // Whether the media side can run here at all: the interpreter with aiortc.
    static bool available()
    {
        // Python exits with an error when the import fails, so a missing module counts as
        // unavailable just as a failed start does.
        return ChildProcess::run(QStringLiteral(ORBICASTER_FOREIGN_HUB_PYTHON),
                                 {QStringLiteral("-c"), QStringLiteral("import aiortc")}, 60000)
            .succeeded();
    }

    explicit ForeignCastingHub(const QString &address)
        : m_address(address)
        , m_identifier(QStringLiteral("foreign-hub-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8))
        , m_server(std::make_unique<TLWebSocketServer>(QStringLiteral("foreign"), m_identifier, hubPort))
    {
        // With this as the context object, the handler runs in this object's thread and is
        // disconnected when the object goes.
        connect(m_server.get(), &TLWebSocketServer::handleMessage, this,
                [this](const QVariantMap &msg) { handleMessage(msg); });
        // Only the child's error output is passed on to the test's own; its standard output stays
        // readable here, since that is where the reports come from.
        m_media.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&m_media, &QProcess::readyReadStandardOutput, this, [this] { readReports(); });
        // This returns before the child is up, and ready() stays false until the child reports
        // "ready".
        m_media.start(QStringLiteral(ORBICASTER_FOREIGN_HUB_PYTHON), {QStringLiteral(ORBICASTER_FOREIGN_HUB)});
    }
    ~ForeignCastingHub() override
    {
        if (m_media.state() == QProcess::NotRunning)
            return;
        // End of input is the child's cue to finish; it gets 15 seconds before it is killed.
        m_media.closeWriteChannel();
        if (!m_media.waitForFinished(15000))
            m_media.kill();
    }

    // Both halves are needed: with the port open but no media side, a laptop could be admitted and
    // its offers would get no answer.
    bool ready() const override { return m_server->isListening() && m_mediaReady; }
    QString connectInfo() const override { return m_address; }
    void setPassword(const QString &password) override { m_password = password; }
    QString hubIdentifier() const override { return m_identifier; }

    bool receivingVideo() override { return m_frames > 0; }
    int framesReceived() override { return m_frames; }
    QSize largestFrame() override { return m_largest; }

    void sendPeerRequest(const QVariantMap &message) override { command({{QStringLiteral("peer"), message}}); }
    QList<QVariantMap> peerRequests(const QString &request) const override
    {
        QList<QVariantMap> found;
        for (const QVariantMap &msg : m_requests) {
            if (msg.value(QStringLiteral("request")).toString() == request)
                found.append(msg);
        }
        return found;
    }
    void endSession(const QString &reason) override
    {
        sendRequest(QStringLiteral("sessionEnded"), {{QStringLiteral("reason"), reason}});
    }
    // The number is the media side's own latest count, not one kept here, so it trails the
    // signalling by the time a report takes.
    int offersSinceAdmission() const override { return m_offers; }

    // Its answers are made and go nowhere while held, as over a route that loses them.
    void holdAnswers(bool hold) { m_holdAnswers = hold; }
    // The receiving tracks it ended on a later offer, with the offers that ended them.
    QStringList endedTracks() const { return m_ended; }

private:
    static QString client() { return TLCommon::clientIdentifier(); }

    void command(const QVariantMap &message)
    {
        // Compact JSON holds no raw line breaks, even inside strings, so the newline ends exactly
        // one command.
        m_media.write(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact) + '\n');
    }

    void sendRequest(const QString &request, const QVariantMap &payload)
    {
        // Queued, so the send happens when the server's event loop turns, after the current
        // handler has returned. The method is found by name at run time, so its name and argument
        // types must match exactly.
        QMetaObject::invokeMethod(m_server.get(), "sendRequest", Qt::QueuedConnection, Q_ARG(QString, request),
                                  Q_ARG(QVariantMap, payload), Q_ARG(QString, client()));
    }

    void handleMessage(const QVariantMap &msg)
    {
        const QString request = NetworkConnection::metaRequest(msg);
        // The interface describes one laptop, the one with this process's client identifier;
        // messages from others are dropped.
        if (NetworkConnection::metaIdentifier(msg) != client())
            return;
        const QString offered = MessageEnvelope::metaValue(msg, QStringLiteral("password"));
        if (request == QLatin1String("validatePassword")) {
            // An empty password admits whoever asks. A refused attempt returns here, leaving the
            // counts and the media side's connection as they were.
            if (!m_password.isEmpty() && offered != m_password) {
                sendRequest(QStringLiteral("requirePassword"), {});
                return;
            }
            // Admitted anew, the laptop starts with a new peer connection.
            m_offers = 0;
            m_frames = 0;
            // Written before the reply is queued, so the child reads the reset ahead of any signal
            // the admitted laptop sends next.
            command({{QStringLiteral("reset"), true}});
            sendRequest(QStringLiteral("validPassword"),
                        {{MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("localIPAddress"), m_address},
                                                                 {QStringLiteral("zkdeckVersion"), QStringLiteral("7.33.00")}}}});
        } else if (request == QLatin1String("webRTCMessage") || request == QLatin1String("signalMessage")) {
            // Both request names carry the same payload, which goes to the media side unopened.
            command({{QStringLiteral("signal"), msg.value(QStringLiteral("signalMessage")).toMap()}});
        }
    }

    void readReports()
    {
        // One notification can cover several lines or part of one; an unfinished line stays
        // buffered until the rest arrives.
        while (m_media.canReadLine()) {
            // A line that is not a JSON object becomes an empty map, matches no branch and is
            // ignored.
            const QVariantMap report = QJsonDocument::fromJson(m_media.readLine()).object().toVariantMap();
            if (report.contains(QStringLiteral("ready"))) {
                m_mediaReady = true;
            } else if (report.contains(QStringLiteral("signal"))) {
                // A held signal is dropped, not queued: lifting the hold lets through only those
                // reported afterwards.
                if (!m_holdAnswers)
                    sendRequest(QStringLiteral("signalMessage"),
                                {{QStringLiteral("signalMessage"), report.value(QStringLiteral("signal"))}});
            } else if (report.contains(QStringLiteral("offer"))) {
                m_offers = report.value(QStringLiteral("offer")).toInt();
            } else if (report.contains(QStringLiteral("frames"))) {
                m_frames = report.value(QStringLiteral("frames")).toInt();
                const QSize size(report.value(QStringLiteral("width")).toInt(), report.value(QStringLiteral("height")).toInt());
                // Sizes compare by area: 1280x720 (921600) replaces 640x480 (307200), and an equal
                // area keeps the earlier size. The default QSize is -1 by -1, whose product is 1,
                // so the first ordinary frame replaces it.
                if (size.width() * size.height() > m_largest.width() * m_largest.height())
                    m_largest = size;
            } else if (report.contains(QStringLiteral("ended"))) {
                m_ended.append(report.value(QStringLiteral("ended")).toString());
            } else if (report.contains(QStringLiteral("request"))) {
                m_requests.append(report.value(QStringLiteral("request")).toMap());
            }
        }
    }

    const QString m_address;
    // Must stay declared before m_server, which is constructed from it: members are initialised in
    // declaration order.
    const QString m_identifier;
    std::unique_ptr<TLWebSocketServer> m_server;
    ChildProcess m_media;
    bool m_mediaReady = false;
    bool m_holdAnswers = false;
    QString m_password;
    int m_offers = 0;
    int m_frames = 0;
    QSize m_largest;
    QStringList m_ended;
    QList<QVariantMap> m_requests;
};
