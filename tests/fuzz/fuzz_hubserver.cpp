// The hub role's readers of what laptops send: envelopes from either endpoint (admission, session
// descriptions, candidates, renegotiation) and data-channel requests, played into a real
// OrbicasterServerManager. The manager is not started, so it has no endpoints: envelopes go in
// through its handler for arrived envelopes, data-channel requests through its handler for the
// data channel, and its answers find no endpoint to leave by. Offers reach real peer connections
// of the WebRTC library, which answers them on its own threads; a step of the script, and the end
// of every input, waits for those threads and the event loop, so an input plays the same way
// every time (and an answer is written out, where the library once crashed, within its input).
//
// The process first moves into a network namespace of its own, which holds nothing but a loopback
// interface that is down: whatever addresses a candidate names, no packet of the library leaves.
//
// The input is a script: the first byte chooses whether the hub has a password, then each step
// starts with a byte choosing what comes next. Beyond not crashing and never reaching an
// assertion: a hub with a password holds no peer connection for a client that never sent it.

#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"
#include "OrbicasterServerManager.h"
#include "RemoteTouchManager.h"
#include "SampleOffer.h"
#include "SharedPeerConnectionFactory.h"
#include "TLWebRTCManager.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QSet>
#include <QSettings>

#include <rtc_base/thread.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString hubPassword = QStringLiteral("4321");
const QStringList clients {QStringLiteral("laptop-a"), QStringLiteral("laptop-b"),
                           QStringLiteral("laptop-a-conference")};

bool writeFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

// Before any thread starts: a network namespace is joined by the calling thread only, and a user
// namespace (for a run without root) can only be made by a process of one thread.
bool isolateNetwork()
{
    if (::unshare(CLONE_NEWNET) == 0)
        return true;
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray gid = QByteArray::number(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    // The same user inside, so the target's files stay its own.
    return writeFile("/proc/self/setgroups", "deny") && writeFile("/proc/self/gid_map", gid + ' ' + gid + " 1")
           && writeFile("/proc/self/uid_map", uid + ' ' + uid + " 1");
}

// Counts the events the event loop delivers, to tell when the library's answers stop coming.
class DeliveryCounter : public QObject
{
public:
    int delivered = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++delivered;
        return false;
    }
};

// The library's threads and the event loop, until the work an offer set off is done: each round
// waits for every task the threads hold, then delivers what they posted to the event loop, which
// may hand the library more. A round that delivers nothing ends it.
void settle()
{
    static DeliveryCounter *counter = [] {
        auto *made = new DeliveryCounter;
        QCoreApplication::instance()->installEventFilter(made);
        return made;
    }();
    SharedPeerConnectionFactory *factory = SharedPeerConnectionFactory::instance();
    for (int round = 0; round < 16; ++round) {
        for (rtc::Thread *thread : {factory->signalingThread(), factory->workerThread(), factory->networkThread(),
                                    factory->signalingThread()}) {
            if (thread)
                thread->BlockingCall([] {});
        }
        counter->delivered = 0;
        QCoreApplication::sendPostedEvents();
        if (counter->delivered == 0)
            return;
    }
}

QVariantMap parsedObject(const QByteArray &piece)
{
    return FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(piece).object().toVariantMap(); });
}

using SampleOffer::offerWith;

class Script
{
public:
    Script(FuzzInput &input, OrbicasterServerManager &hub, bool withPassword)
        : m_input(input)
        , m_hub(hub)
        , m_withPassword(withPassword)
    {
    }

    void step()
    {
        switch (m_input.byte() % 10) {
        case 0: {
            QVariantMap meta = metaFor(client());
            if (m_input.byte() & 1)
                meta.insert(QStringLiteral("uniqueIdentifier"), client());
            deliver(QStringLiteral("validatePassword"), meta, {});
            break;
        }
        case 1:
            signal(QVariantMap {{QStringLiteral("type"), QStringLiteral("offer")},
                                {QStringLiteral("sdp"), offerWith(QString::fromUtf8(m_input.until('\n')))}});
            break;
        case 2: {
            static const QStringList types {QStringLiteral("offer"), QStringLiteral("answer"),
                                            QStringLiteral("pranswer"), QStringLiteral("rollback"), QString()};
            const QString type = types.at(m_input.byte() % types.size());
            signal(QVariantMap {{QStringLiteral("type"), type},
                                {QStringLiteral("sdp"), QString::fromUtf8(m_input.until('\0'))}});
            break;
        }
        case 3: {
            QVariantMap candidate {{QStringLiteral("type"), QStringLiteral("candidate")},
                                   {QStringLiteral("id"), QString::fromUtf8(m_input.until('\n'))},
                                   {QStringLiteral("candidate"), QString::fromUtf8(m_input.until('\n'))}};
            const int label = int(int8_t(m_input.byte()));
            if (label != -128)
                candidate.insert(QStringLiteral("label"), label);
            signal(candidate);
            break;
        }
        case 4:
            deliver(QStringLiteral("renegotiation"), metaFor(client()), {});
            break;
        case 5: {
            // An envelope exactly as it arrived, over either endpoint.
            const Route route = this->route();
            const QVariantMap envelope = parsedObject(m_input.until('\0'));
            note(envelope);
            m_hub.handleEnvelope(envelope, route);
            break;
        }
        case 6:
            m_hub.handleDataChannelRequest(parsedObject(m_input.until('\0')), client());
            break;
        case 7: {
            static const QStringList requests {
                QStringLiteral("needSupportedFeatures"), QStringLiteral("remoteOrbicasterView"),
                QStringLiteral("remoteOrbicasterViewStop"), QStringLiteral("disconnect"),
                QStringLiteral("remoteJanusRelay"), QStringLiteral("remoteConferenceInfo"),
                QStringLiteral("permissionUpdate"), QStringLiteral("remoteTouchEvent"),
                QStringLiteral("remoteKeyboardEvent"), QStringLiteral("needManagedVCStatus")};
            QVariantMap request = parsedObject(m_input.until('\0'));
            request.insert(QStringLiteral("request"), requests.at(m_input.byte() % requests.size()));
            m_hub.handleDataChannelRequest(request, client());
            break;
        }
        case 8:
            settle();
            break;
        default: {
            // The hub's own side: the conference it reports and what it broadcasts.
            const int what = m_input.byte() % 3;
            if (what == 0)
                m_hub.setManagedVCType(QString::fromUtf8(m_input.until('\n')));
            else if (what == 1)
                m_hub.setVcModeActive(m_input.byte() & 1);
            else
                m_hub.recheckPeerConnections();
            break;
        }
        }
    }

    // Every identifier the script used, for the check and for closing their connections.
    const QSet<QString> &seen() const { return m_seen; }
    bool mayHold(const QString &identifier) const { return !m_withPassword || m_admitted.contains(identifier); }

private:
    using Route = OrbicasterServerManager::Route;

    QString client() { return clients.at(m_input.byte() % clients.size()); }
    Route route() { return m_input.byte() & 1 ? Route::Broker : Route::WebSocket; }

    QVariantMap metaFor(const QString &identifier)
    {
        QVariantMap meta {{QStringLiteral("identifier"), identifier}};
        switch (m_input.byte() % 3) {
        case 0:
            meta.insert(QStringLiteral("password"), hubPassword);
            break;
        case 1:
            meta.insert(QStringLiteral("password"), QString::fromUtf8(m_input.until('\n')));
            break;
        default:
            break;
        }
        const QByteArray name = m_input.until('\n');
        if (!name.isEmpty())
            meta.insert(QStringLiteral("displayName"), QString::fromUtf8(name));
        return meta;
    }

    void signal(const QVariantMap &inner)
    {
        deliver(QStringLiteral("webRTCMessage"), metaFor(client()), {{QStringLiteral("signalMessage"), inner}});
    }

    void deliver(const QString &request, QVariantMap meta, QVariantMap envelope)
    {
        const Route route = this->route();
        meta.insert(QStringLiteral("request"), request);
        envelope.insert(MessageEnvelope::metaKey, meta);
        note(envelope);
        m_hub.handleEnvelope(envelope, route);
    }

    void note(const QVariantMap &envelope)
    {
        const QString identifier = NetworkConnection::metaIdentifier(envelope);
        if (identifier.isEmpty())
            return;
        m_seen.insert(identifier);
        if (MessageEnvelope::metaValue(envelope, QStringLiteral("password")) == hubPassword)
            m_admitted.insert(identifier);
    }

    FuzzInput &m_input;
    OrbicasterServerManager &m_hub;
    const bool m_withPassword;
    QSet<QString> m_seen;
    QSet<QString> m_admitted;
};

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!isolateNetwork()) {
        std::fprintf(stderr, "fuzz_hubserver: cannot make a network namespace of its own (needs root or user "
                             "namespaces); it never runs where the WebRTC library could reach a network\n");
        std::exit(1);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FuzzEnvironment::setUp<QGuiApplication>();
    // A program named "tests..." makes a hub that does not start its endpoints.
    QCoreApplication::setApplicationName(QStringLiteral("tests-fuzz-hubserver"));
    // No ICE servers: nothing for the library to look up.
    QSettings().setValue(QStringLiteral("webRTCSTUNServerUrls"), QStringList());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    OrbicasterServerManager *hub = OrbicasterServerManager::shared();
    FUZZ_EXPECT(!hub->isStarted());
    const bool withPassword = input.byte() & 1;
    hub->setOrbicasterPassword(withPassword ? hubPassword : QString());
    RemoteTouchManager touch;
    hub->setRemoteTouchManager(&touch);

    Script script(input, *hub, withPassword);
    for (int step = 0; step < 32 && !input.atEnd(); ++step)
        script.step();
    settle();

    for (const QString &identifier : script.seen()) {
        if (!script.mayHold(identifier))
            FUZZ_EXPECT(!hub->webRTCManager()->peerConnection(identifier, true, false));
    }
    for (const QString &identifier : script.seen())
        hub->webRTCManager()->removePeerConnection(identifier);
    settle();
    hub->setRemoteTouchManager(nullptr);
    delete hub;
    FuzzEnvironment::deleteLaterObjects();
    return 0;
}
