#include "TLWebRTCManagerPrivate.h"

#include "FileManager.h"
#include "MessageEnvelope.h"
#include "SharedPeerConnectionFactory.h"
#include "TLPeerConnectionPrivate.h"
#include "WebRTCLogging.h"

#include <QMetaType>
#include <QMutexLocker>
#include <QPointer>
#include <QSettings>
#include <QThread>

#include <rtc_base/logging.h>

#include <algorithm>
#include <utility>

namespace {

// Every manager alive, so that the end of the process reaches peer connections whose owners are
// never destroyed. Never deleted: a manager may go during static destruction.
struct ManagerRegistry
{
    QMutex lock;
    std::vector<TLWebRTCManagerPrivate *> managers;
};

ManagerRegistry &registry()
{
    static ManagerRegistry *const shared = new ManagerRegistry;
    return *shared;
}

// The library's own trace, process-wide: 4 or more verbose, 3 info, 2 warning, 1 error, else none.
void applyLibraryLogLevel()
{
    const int level = QSettings().value(QStringLiteral("debugWebRTCInternal"), 0).toInt();
    rtc::LoggingSeverity severity = rtc::LS_NONE;
    if (level >= 4)
        severity = rtc::LS_VERBOSE;
    else if (level == 3)
        severity = rtc::LS_INFO;
    else if (level == 2)
        severity = rtc::LS_WARNING;
    else if (level == 1)
        severity = rtc::LS_ERROR;
    rtc::LogMessage::LogToDebug(severity);
}

}

TLWebRTCManagerPrivate::TLWebRTCManagerPrivate()
{
    QMutexLocker locker(&registry().lock);
    registry().managers.push_back(this);
}

QSharedPointer<TLWebRTCManager> TLWebRTCManagerPrivate::create()
{
    // Owners may take remote streams and state changes through queued connections; the QML
    // types are left to the program's registration list.
    qRegisterMetaType<QSharedPointer<TLMediaStream>>("QSharedPointer<TLMediaStream>");
    qRegisterMetaType<TLPeerConnection::ConnectionState>("ConnectionState");
    qRegisterMetaType<TLPeerConnection::IceState>("TLPeerConnection::IceState");
    qRegisterMetaType<TLPeerConnection::FileLoss>("TLPeerConnection::FileLoss");
    QSharedPointer<TLWebRTCManager> manager(new TLWebRTCManagerPrivate);
    applyLibraryLogLevel();
    SharedPeerConnectionFactory::instance();
    return manager;
}

TLWebRTCManagerPrivate::~TLWebRTCManagerPrivate()
{
    {
        QMutexLocker locker(&registry().lock);
        auto &managers = registry().managers;
        managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
    }
    // The peer connections may outlive the manager in other owners' hands: none of their events
    // may reach a manager that is half gone.
    std::vector<QSharedPointer<TLPeerConnection>> peerConnections;
    {
        QMutexLocker locker(&m_mutex);
        peerConnections.swap(m_peerConnections);
    }
    const std::vector<QSharedPointer<TLPeerConnection>> finishing = std::exchange(m_finishing, {});
    peerConnections.insert(peerConnections.end(), finishing.begin(), finishing.end());
    for (const auto &peerConnection : peerConnections)
        peerConnection->disconnect(this);
}

QSharedPointer<TLPeerConnection> TLWebRTCManagerPrivate::find(const QString &clientIdentifier) const
{
    QMutexLocker locker(&m_mutex);
    const auto found = std::find_if(m_peerConnections.begin(), m_peerConnections.end(),
                                    [&clientIdentifier](const auto &pc) { return pc->clientIdentifier() == clientIdentifier; });
    return found == m_peerConnections.end() ? nullptr : *found;
}

QSharedPointer<TLPeerConnection> TLWebRTCManagerPrivate::take(const TLPeerConnection *peerConnection)
{
    QMutexLocker locker(&m_mutex);
    const auto found = std::find_if(m_peerConnections.begin(), m_peerConnections.end(),
                                    [peerConnection](const auto &pc) { return pc.data() == peerConnection; });
    if (found == m_peerConnections.end())
        return nullptr;
    QSharedPointer<TLPeerConnection> taken = *found;
    m_peerConnections.erase(found);
    return taken;
}

QSharedPointer<TLPeerConnection> TLWebRTCManagerPrivate::peerConnection(QString clientIdentifier, bool receive,
                                                                        bool create)
{
    if (QSharedPointer<TLPeerConnection> existing = find(clientIdentifier))
        return existing;
    if (!create)
        return nullptr;
    // A new session with the same party: the old one's files cannot wait any longer.
    closeFinishing(clientIdentifier);

    // The enable-shared-from-this link is made only by a pointer of the class that carries it.
    // Released with deleteLater: the last owner may let go inside one of its own signals.
    QSharedPointer<TLPeerConnectionPrivate> created(
        new TLPeerConnectionPrivate(SharedPeerConnectionFactory::instance()->peerConnectionFactory(), receive),
        &QObject::deleteLater);
    connectRelays(created.data());
    created->setClientIdentifier(clientIdentifier);
    qCDebug(lcWebRTC, "WebRTCManager: created new peer connection %s (receive=%d)", qPrintable(clientIdentifier),
            int(receive));
    {
        QMutexLocker locker(&m_mutex);
        m_peerConnections.push_back(created);
    }
    return created;
}

void TLWebRTCManagerPrivate::connectRelays(TLPeerConnectionPrivate *pc)
{
    using P = TLPeerConnectionPrivate;
    connect(pc, &P::peerConnectionSignalMessage, this,
            [this](const QString &id, const QVariantMap &msg) { Q_EMIT signalMessageToClientIdentifier(msg, id); });
    connect(pc, &P::peerConnectionAddedDevice, this,
            [this](const QString &id, const QSharedPointer<TLMediaStream> &stream) {
                Q_EMIT streamAddWithClientIdentifier(stream, id);
            });
    connect(pc, &P::peerConnectionDisconnected, this,
            [this, pc](const QString &id) { onPeerConnectionDisconnected(pc, id); });
    connect(pc, &P::peerConnectionDidConnect, this, [this](const QString &id) { Q_EMIT peerConnectionConnected(id); });
    connect(pc, &P::peerConnectionRequestRenegotiate, this,
            [this](const QString &id) { Q_EMIT requestRenegotiationWithClientIdentifier(id); });
    connect(pc, &P::peerConnectionDataBuffer, this,
            [this](const QString &id, const QByteArray &buffer) { Q_EMIT dataChannelBufferWithClientIdenfitier(buffer, id); });
    connectClosingRelays(pc);
}

void TLWebRTCManagerPrivate::connectClosingRelays(TLPeerConnectionPrivate *pc)
{
    using P = TLPeerConnectionPrivate;
    connect(pc, &P::peerConnectionRemovedDevice, this,
            [this](const QString &id, const QSharedPointer<TLMediaStream> &stream) {
                Q_EMIT streamRemoveWithClientIdentifier(stream, id);
            });
    connect(pc, &P::peerConnectionReceivedFile, this,
            [this](const QString &id, const QString &label, const QString &filename) {
                Q_EMIT receivedFileWithClientIdentifier(id, label, filename);
            });
    connect(pc, &P::peerConnectionError, this,
            [this](const QString &id, const QString &error) { Q_EMIT peerConnectionError(id, error); });
    connect(pc, &P::peerConnectionFileProgress, this,
            [this](const QString &id, const QString &label, double complete) {
                Q_EMIT peerConnectionFileProgress(id, label, complete);
            });
    connect(pc, &P::peerConnectionLostFile, this,
            [this](const QString &id, const QString &label, TLPeerConnection::FileLoss reason) {
                Q_EMIT lostFileWithClientIdentifier(id, label, reason);
            });
    connect(pc, &P::peerConnectionFileNotSent, this,
            [this](const QString &id, const QUuid &transferId, const QString &fileName,
                   TLPeerConnection::FileSendFailure reason) {
                Q_EMIT fileNotSentWithClientIdentifier(id, transferId, fileName, reason);
            });
}

void TLWebRTCManagerPrivate::onPeerConnectionDisconnected(TLPeerConnectionPrivate *pc, const QString &clientIdentifier)
{
    {
        QMutexLocker locker(&m_mutex);
        const bool listed = std::any_of(m_peerConnections.begin(), m_peerConnections.end(),
                                        [pc](const auto &entry) { return entry.data() == pc; });
        if (!listed)
            return;
    }
    // Still listed while announced: receivers look it up to detach from it. A receiver may also
    // drop the manager itself.
    QPointer<TLWebRTCManagerPrivate> alive(this);
    Q_EMIT peerConnectionDisconnected(clientIdentifier);
    if (alive)
        take(pc);
}

QSharedPointer<TLPeerConnection> TLWebRTCManagerPrivate::handleSignalMessage(QVariantMap envelope)
{
    const QString identifier = MessageEnvelope::metaValue(envelope, QStringLiteral("identifier"));
    const QString displayName = MessageEnvelope::metaValue(envelope, QStringLiteral("displayName"));
    const QVariantMap signal = envelope.value(QStringLiteral("signalMessage")).toMap();

    if (identifier.isEmpty()) {
        qCWarning(lcWebRTC, "WebRTCManager: ignoring a signal message that names no client");
        return nullptr;
    }
    QSharedPointer<TLPeerConnection> pc = find(identifier);
    if (!pc) {
        // Only an offer opens a connection; anything else for an unknown party is stale or stray.
        const QString type = signal.value(QStringLiteral("type")).toString();
        if (type != QLatin1String("offer")) {
            qCWarning(lcWebRTC, "WebRTCManager: ignoring a signal message (type \"%s\") for unknown client %s",
                      qPrintable(type), qPrintable(identifier));
            return nullptr;
        }
        pc = peerConnection(identifier, true, true);
    }
    pc->setDisplayName(displayName);
    pc->handleSignalMessage(signal);
    return pc;
}

void TLWebRTCManagerPrivate::removePeerConnection(QString clientIdentifier)
{
    const QSharedPointer<TLPeerConnection> pc = find(clientIdentifier);
    if (!pc)
        return;
    take(pc.data());
    auto *implementation = qobject_cast<TLPeerConnectionPrivate *>(pc.data());
    if (!implementation)
        return;
    if (implementation->fileManager()->receivingCount() == 0) {
        implementation->close();
        return;
    }
    // A file the other side sent just before the end is still on its way. The owner is done
    // with this party: from here on it hears only how the files end, and that the party's
    // streams ended (at once, as the closing begins).
    implementation->disconnect(this);
    connectClosingRelays(implementation);
    m_finishing.push_back(pc);
    connect(implementation, &TLPeerConnectionPrivate::closedAfterReceiving, this, [this, implementation] {
        // Released later: this runs inside the peer connection's own call.
        const auto found = std::find_if(m_finishing.begin(), m_finishing.end(),
                                        [implementation](const auto &entry) { return entry.data() == implementation; });
        if (found != m_finishing.end())
            m_finishing.erase(found);
    });
    implementation->closeAfterReceiving(receivingStallMs, closingDeadlineMs);
}

void TLWebRTCManagerPrivate::closeFinishing(const QString &clientIdentifier)
{
    const std::vector<QSharedPointer<TLPeerConnection>> finishing = m_finishing;
    for (const auto &pc : finishing) {
        if (pc->clientIdentifier() != clientIdentifier)
            continue;
        if (auto *implementation = qobject_cast<TLPeerConnectionPrivate *>(pc.data()))
            implementation->close();
    }
}

void TLWebRTCManagerPrivate::closePeerConnections()
{
    std::vector<QSharedPointer<TLPeerConnection>> peerConnections;
    {
        QMutexLocker locker(&m_mutex);
        peerConnections.swap(m_peerConnections);
    }
    // Those still closing after their files too: nothing more arrives once the process ends.
    const std::vector<QSharedPointer<TLPeerConnection>> finishing = std::exchange(m_finishing, {});
    peerConnections.insert(peerConnections.end(), finishing.begin(), finishing.end());
    for (const auto &pc : peerConnections) {
        if (auto *implementation = qobject_cast<TLPeerConnectionPrivate *>(pc.data()))
            implementation->close();
    }
}

void TLWebRTCManagerPrivate::reset()
{
    closePeerConnections();
    SharedPeerConnectionFactory::instance()->destroyAudioDeviceModule();
}

void TLWebRTCManagerPrivate::closeEveryManager()
{
    // Guarded copies: closing runs receivers, and a receiver may drop a manager. Peer connections
    // are used only in their manager's thread, so only this thread's managers can be closed here.
    QList<QPointer<TLWebRTCManagerPrivate>> managers;
    int elsewhere = 0;
    {
        QMutexLocker locker(&registry().lock);
        for (TLWebRTCManagerPrivate *manager : registry().managers) {
            if (manager->thread() == QThread::currentThread())
                managers.append(manager);
            else
                ++elsewhere;
        }
    }
    if (elsewhere > 0)
        qCWarning(lcWebRTC, "WebRTCManager Error: %d managers live in other threads; their peer connections stay open",
                  elsewhere);
    for (const QPointer<TLWebRTCManagerPrivate> &manager : qAsConst(managers)) {
        if (manager)
            manager->closePeerConnections();
    }
}

void TLWebRTCManagerPrivate::setRecordingDevice(int index)
{
    bool empty = false;
    {
        QMutexLocker locker(&m_mutex);
        empty = m_peerConnections.empty();
    }
    if (!empty) {
        qCWarning(lcWebRTC,
                  "WebRTCManager Error: Setting recording device while there are active connections.  Call reset first");
        return;
    }
    SharedPeerConnectionFactory::instance()->setRecordingDevice(index);
}

int TLWebRTCManagerPrivate::recordingDevice()
{
    return SharedPeerConnectionFactory::instance()->recordingDevice();
}
