#pragma once

// Laptops that come and go against a hub in a process of its own, one at a time, each under an
// identifier of its own: connect over the hub's WebSocket port, pass the password, bring the peer
// connection up, cast a synthetic picture until the hub has made the laptop's device, open the
// hub's canvas view when asked (a gateway session through the hub's relay, in the hub's room), and
// leave as a laptop whose user ends the session does: the cast withdrawn ("disconnect"), then peer
// connection and socket closed. A visitor without a cast leaves without a word. A visitor may also
// keep its ICE from ever connecting, as a laptop on a network that blocks the checks does: it
// leaves without a word once the hub has answered its offer. Shared by the churn test and the
// churn benchmark. The hub process reports "device CLIENT" on its standard output for each device
// it makes, and "request CLIENT JSON" for each data-channel request.

#include "HubTestClient.h"
#include "SyntheticVideoSource.h"
#include "TLMediaStreamPrivate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>

namespace HubChurn {

// How a visitor's ICE fares.
enum class Ice {
    Connects,
    // No candidate of the visitor reaches the hub.
    Withheld,
    // Its candidates name a port on the test network where nobody listens.
    Nowhere,
    // Its candidates name a port where the checks arrive but nobody answers them.
    Unanswered,
};

// Where a blocked visitor's candidates point: an address and port of the test network.
struct IceBlock
{
    Ice ice = Ice::Connects;
    QString address;
    quint16 port = 0;
};

// The test network's second address, where no hub listens.
inline QString otherTestAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_B"));
}

// A UDP port on address that nobody holds (just let go of).
inline quint16 closedUdpPort(const QString &address)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(address), 0))
        return 0;
    return socket.localPort();
}

// A UDP port where checks arrive and nobody answers them.
class DeafPort
{
public:
    bool bind(const QString &address)
    {
        if (!m_socket.bind(QHostAddress(address), 0))
            return false;
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] {
            while (m_socket.hasPendingDatagrams())
                m_socket.receiveDatagram();
        });
        return true;
    }
    quint16 port() const { return m_socket.localPort(); }

private:
    QUdpSocket m_socket;
};

// A signal envelope as a blocked visitor lets it pass: the candidate lines of a description go,
// and a candidate message is dropped (an empty map) or, with a target, pointed there. Only UDP
// candidates can be pointed anywhere; the others go.
inline QVariantMap blockCandidates(QVariantMap envelope, const QString &address = {}, quint16 port = 0)
{
    QVariantMap signal = envelope.value(QStringLiteral("signalMessage")).toMap();
    const QString type = signal.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("candidate")) {
        QStringList fields = signal.value(QStringLiteral("candidate")).toString().split(QLatin1Char(' '));
        if (address.isEmpty() || fields.size() < 6 || fields.at(2).compare(QLatin1String("udp"), Qt::CaseInsensitive) != 0)
            return {};
        fields[4] = address;
        fields[5] = QString::number(port);
        signal.insert(QStringLiteral("candidate"), fields.join(QLatin1Char(' ')));
    } else if (signal.contains(QStringLiteral("sdp"))) {
        QStringList lines = signal.value(QStringLiteral("sdp")).toString().split(QStringLiteral("\r\n"));
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString &line) { return line.startsWith(QLatin1String("a=candidate:")); }),
                    lines.end());
        signal.insert(QStringLiteral("sdp"), lines.join(QStringLiteral("\r\n")));
    }
    envelope.insert(QStringLiteral("signalMessage"), signal);
    return envelope;
}

// What /proc says of a process: its threads and its resident memory in KiB; zeros when it cannot
// be read.
struct Usage
{
    int threads = 0;
    qint64 residentKiB = 0;
};

inline Usage usageOf(qint64 pid)
{
    Usage usage;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return usage;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields.first() == "Threads:")
            usage.threads = fields.at(1).toInt();
        else if (fields.first() == "VmRSS:")
            usage.residentKiB = fields.at(1).toLongLong();
    }
    return usage;
}

// The hub process and what it said so far.
class Hub
{
public:
    explicit Hub(QProcess *process)
        : m_process(process)
    {
    }

    // Reads what the hub printed; the key once it is ready.
    void poll()
    {
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            if (line.startsWith(QLatin1String("ready ")))
                key = line.mid(6);
            else if (line.startsWith(QLatin1String("device ")))
                m_devices.insert(line.mid(7));
            else if (line.startsWith(QLatin1String("request ")) && line.contains(QLatin1String("\"disconnect\"")))
                m_withdrawn.insert(line.section(QLatin1Char(' '), 1, 1));
        }
    }
    bool hasDevice(const QString &client)
    {
        poll();
        return m_devices.contains(client);
    }
    bool heardWithdrawal(const QString &client)
    {
        poll();
        return m_withdrawn.contains(client);
    }
    bool running() const { return m_process->state() == QProcess::Running; }
    qint64 pid() const { return m_process->processId(); }

    QString key;

private:
    QProcess *m_process;
    QSet<QString> m_devices;
    QSet<QString> m_withdrawn;
};

// The last gateway message of that transaction the hub relayed to the client (not its "ack").
inline QVariantMap relayed(const HubTestClient &client, const QString &transaction)
{
    QVariantMap found;
    for (const QVariantMap &message : client.dataMessages) {
        const QVariantMap msg = message.value(QStringLiteral("msg")).toMap();
        if (message.value(QStringLiteral("request")) == QStringLiteral("janusRelayMessage")
            && msg.value(QStringLiteral("transaction")) == transaction && msg.value(QStringLiteral("janus")) != QStringLiteral("ack"))
            found = msg;
    }
    return found;
}

// What a laptop's canvas view does to watch the hub: it asks for the hub's room, makes a gateway
// session through the hub's relay, attaches a video-room handle and joins the room as a viewer.
// False when a step did not come within patience.
inline bool viewCanvas(HubTestClient &client, int patience)
{
    QVariantMap info;
    const bool roomKnown = QTest::qWaitFor(
        [&] {
            client.sendData({{QStringLiteral("request"), QStringLiteral("remoteConferenceInfo")}});
            QTest::qWait(200);
            for (const QVariantMap &message : client.dataMessages) {
                if (message.value(QStringLiteral("request")) == QStringLiteral("conferenceInfo")
                    && !message.value(QStringLiteral("room")).isNull())
                    info = message;
            }
            return !info.isEmpty();
        },
        patience);
    if (!roomKnown)
        return false;
    const auto ask = [&](const QString &transaction, QVariantMap msg) {
        msg.insert(QStringLiteral("transaction"), transaction);
        client.sendData({{QStringLiteral("request"), QStringLiteral("remoteJanusRelay")}, {QStringLiteral("msg"), msg}});
        QVariantMap reply;
        return QTest::qWaitFor([&] { return !(reply = relayed(client, transaction)).isEmpty(); }, patience) ? reply
                                                                                                           : QVariantMap();
    };
    const QVariant session = ask(QStringLiteral("view-create"), {{QStringLiteral("janus"), QStringLiteral("create")}})
                                 .value(QStringLiteral("data")).toMap().value(QStringLiteral("id"));
    if (!session.isValid())
        return false;
    const QVariant handle = ask(QStringLiteral("view-attach"), {{QStringLiteral("janus"), QStringLiteral("attach")},
                                                               {QStringLiteral("session_id"), session},
                                                               {QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")}})
                                .value(QStringLiteral("data")).toMap().value(QStringLiteral("id"));
    if (!handle.isValid())
        return false;
    const QVariantMap joined = ask(QStringLiteral("view-join"),
                                   {{QStringLiteral("janus"), QStringLiteral("message")},
                                    {QStringLiteral("session_id"), session},
                                    {QStringLiteral("handle_id"), handle},
                                    {QStringLiteral("body"), QVariantMap {{QStringLiteral("request"), QStringLiteral("join")},
                                                                         {QStringLiteral("room"), info.value(QStringLiteral("room"))},
                                                                         {QStringLiteral("ptype"), QStringLiteral("publisher")},
                                                                         {QStringLiteral("pin"), info.value(QStringLiteral("pin"))},
                                                                         {QStringLiteral("display"), client.identifier()}}}});
    return joined.value(QStringLiteral("plugindata")).toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("videoroom"))
           == QStringLiteral("joined");
}

// One laptop's visit; false, with the step that failed in failure, when the hub did not admit or
// connect it (or, with its ICE blocked, answer it) within patience (or, with view, did not let it
// watch).
inline bool visit(Hub &hub, const QString &address, const QString &password,
                  rtc::scoped_refptr<SyntheticVideoSource> source, int patience, QString *failure,
                  const IceBlock &block = {}, bool view = false)
{
    const QString id = QStringLiteral("churn-%1-oc").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
    HubTestClient client(HubTestClient::Route::WebSocket, address, id, QStringLiteral("Laptop"));
    client.password = password;
    const auto step = [&](const char *name, const std::function<bool()> &done) {
        if (QTest::qWaitFor(done, patience))
            return true;
        *failure = QStringLiteral("%1: %2").arg(id, QLatin1String(name));
        return false;
    };
    if (!step("socket", [&] { return client.ready(); }))
        return false;
    client.send(QStringLiteral("validatePassword"));
    if (!step("admission", [&] { return client.requests().contains(QStringLiteral("validPassword")); }))
        return false;
    if (block.ice != Ice::Connects) {
        // Neither side learns where the other is: no check ever gets an answer.
        const QString target = block.ice == Ice::Withheld ? QString() : block.address;
        const quint16 port = block.port;
        client.rewriteSignal = [target, port](const QVariantMap &msg) { return blockCandidates(msg, target, port); };
        client.rewriteReceivedSignal = [](const QVariantMap &msg) { return blockCandidates(msg); };
    }
    client.startPeer();
    // At once: the peer connection offers the cast as soon as its first exchange is over.
    if (source)
        client.peer->addStream(SyntheticVideoSource::createStream(source, QStringLiteral("screen")));
    if (block.ice != Ice::Connects) {
        const auto answered = [&] {
            for (const QVariantMap &message : qAsConst(client.messages)) {
                if (message.value(QStringLiteral("signalMessage")).toMap().value(QStringLiteral("type")).toString()
                    == QLatin1String("answer"))
                    return true;
            }
            return false;
        };
        if (!step("answer", answered))
            return false;
        client.closePeer();
        client.closeSignalling();
        return true;
    }
    if (!step("peer connection", [&] { return client.peerConnected(); }))
        return false;
    if (source && !step("cast", [&] { return hub.hasDevice(id); }))
        return false;
    if (view && !viewCanvas(client, patience)) {
        *failure = QStringLiteral("%1: canvas view").arg(id);
        return false;
    }
    if (source) {
        client.sendData({{QStringLiteral("request"), QStringLiteral("disconnect")}});
        if (!step("withdrawal", [&] { return hub.heardWithdrawal(id); }))
            return false;
    }
    // The peer connection and then the socket close.
    client.closePeer();
    client.closeSignalling();
    return true;
}

// Waits (up to patience) until the hub's thread count has not changed for three seconds; the
// usage seen last.
inline Usage steady(const Hub &hub, int patience)
{
    Usage usage = usageOf(hub.pid());
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer unchanged;
    unchanged.start();
    while (unchanged.elapsed() < 3000 && waited.elapsed() < patience) {
        QTest::qWait(500);
        const Usage now = usageOf(hub.pid());
        if (now.threads != usage.threads)
            unchanged.start();
        usage = now;
    }
    return usage;
}

// Waits (up to patience) until the hub's thread count is at most threads; the usage seen last.
inline Usage settle(const Hub &hub, int threads, int patience)
{
    Usage usage = usageOf(hub.pid());
    QElapsedTimer waited;
    waited.start();
    while (usage.threads > threads && waited.elapsed() < patience) {
        QTest::qWait(500);
        usage = usageOf(hub.pid());
    }
    return usage;
}

}
