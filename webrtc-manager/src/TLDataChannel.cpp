#include "TLDataChannel.h"

#include "QueuedCall.h"
#include "TLCommon.h"
#include "WebRTCLogging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include <pc/media_session.h>
#include <pc/session_description.h>
#include <rtc_base/copy_on_write_buffer.h>

namespace {

const char *stateName(webrtc::DataChannelInterface::DataState state)
{
    switch (state) {
    case webrtc::DataChannelInterface::kConnecting:
        return "CONNECTING";
    case webrtc::DataChannelInterface::kOpen:
        return "OPEN";
    case webrtc::DataChannelInterface::kClosing:
        return "CLOSING";
    case webrtc::DataChannelInterface::kClosed:
        break;
    }
    return "CLOSED";
}

}

TLDataChannel::TLDataChannel(rtc::scoped_refptr<webrtc::PeerConnectionInterface> peerConnection,
                             const QString &clientIdentifier, int id, QObject *parent)
    : QObject(parent)
    , m_clientIdentifier(clientIdentifier)
{
    const bool negotiated = id >= 1;
    if (negotiated)
        qCDebug(lcWebRTC, "%s: creating data channel as negotiated with id %d", qPrintable(description()), id);
    else
        qCDebug(lcWebRTC, "%s: creating data channel unnegotiated", qPrintable(description()));

    if (!peerConnection) {
        qCWarning(lcWebRTC, "%s: no peer connection to create the data channel on", qPrintable(description()));
        return;
    }

    webrtc::DataChannelInit init;
    init.ordered = true;
    init.protocol = std::string();
    init.negotiated = negotiated;
    init.id = negotiated ? id : -1;
    auto created = peerConnection->CreateDataChannelOrError("data_channel", &init);
    if (!created.ok()) {
        // Without a native channel sends queue for ever and isReady stays false; the peer
        // connection falls back to its other channel.
        qCWarning(lcWebRTC, "%s: the library refused the data channel: %s", qPrintable(description()),
                  created.error().message());
        return;
    }
    m_channel = created.MoveValue();
    attach();
    if (m_channel->negotiated())
        sendNegotiationCheck();
}

TLDataChannel::TLDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel,
                             const QString &clientIdentifier, QObject *parent)
    : QObject(parent)
    , m_channel(std::move(channel))
    , m_clientIdentifier(clientIdentifier)
{
    if (m_channel)
        attach();
}

TLDataChannel::~TLDataChannel()
{
    // Blocks until the signalling thread has left any callback into this object and takes the
    // observer out, so that nothing the library does later can reach it.
    if (m_channel && !m_detached)
        m_channel->UnregisterObserver();
}

rtc::scoped_refptr<webrtc::DataChannelInterface> TLDataChannel::endWithConnection()
{
    if (!m_channel || m_detached)
        return nullptr;
    m_channel->UnregisterObserver();
    m_finalSentBytes = qint64(m_channel->bytes_sent());
    m_negotiated = m_channel->negotiated();
    m_id = m_channel->id();
    m_detached = true;
    closeForSending();
    endForSending();
    return m_channel;
}

void TLDataChannel::attach()
{
    // A channel announced by the other side may already have delivered messages: the library
    // keeps them and hands them over right here, on the signalling thread.
    m_channel->RegisterObserver(this);
    // The channel may also have opened, or closed, before we watched it, with data already
    // waiting.
    if (isGone()) {
        closeForSending();
        if (m_channel->state() == webrtc::DataChannelInterface::kClosed)
            endForSending();
    } else if (isOpen() && pendingCount() > 0)
        postToObject(this, [this] { flushPending(); });
}

bool TLDataChannel::isOpen() const
{
    return m_channel && !m_detached && m_channel->state() == webrtc::DataChannelInterface::kOpen;
}

bool TLDataChannel::isGone() const
{
    if (!m_channel)
        return false;
    if (m_detached)
        return true;
    const auto state = m_channel->state();
    return state == webrtc::DataChannelInterface::kClosing || state == webrtc::DataChannelInterface::kClosed;
}

void TLDataChannel::closeForSending()
{
    QList<QPair<QByteArray, QString>> unsent;
    {
        QMutexLocker locker(&m_pendingMutex);
        if (m_closedForSending)
            return;
        m_closedForSending = true;
        unsent.swap(m_pending);
    }
    postToObject(this, [this, unsent] {
        if (!unsent.isEmpty())
            qCWarning(lcWebRTC, "%s: the channel closed with %d messages unsent", qPrintable(description()),
                      int(unsent.size()));
        for (const auto &item : unsent)
            Q_EMIT messageRefused(item.first);
        Q_EMIT closed();
    });
}

void TLDataChannel::endForSending()
{
    if (m_ended.exchange(true))
        return;
    // Posted after closeForSending's: ended always comes after closed.
    postToObject(this, [this] { Q_EMIT ended(); });
}

void TLDataChannel::refuse(const QByteArray &data)
{
    qCDebug(lcWebRTC, "%s: the channel is closing or closed, %d bytes do not leave", qPrintable(description()),
            int(data.size()));
    postToObject(this, [this, data] { Q_EMIT messageRefused(data); });
}

bool TLDataChannel::isNegotiated() const
{
    if (m_detached)
        return m_negotiated;
    return m_channel && m_channel->negotiated();
}

int TLDataChannel::pendingCount() const
{
    QMutexLocker locker(&m_pendingMutex);
    return m_pending.size();
}

qint64 TLDataChannel::sentBytes() const
{
    if (m_detached)
        return m_finalSentBytes;
    return m_channel ? qint64(m_channel->bytes_sent()) : 0;
}

bool TLDataChannel::isCarrying() const
{
    if (!m_channel || m_detached)
        return false;
    const auto state = m_channel->state();
    return state == webrtc::DataChannelInterface::kOpen || state == webrtc::DataChannelInterface::kClosing;
}

qint64 TLDataChannel::bufferedAmount() const
{
    qint64 amount = 0;
    {
        QMutexLocker locker(&m_pendingMutex);
        for (const auto &item : m_pending)
            amount += item.first.size();
    }
    // Read outside the lock: the call waits for the signalling thread.
    if (m_channel && !m_detached)
        amount += qint64(m_channel->buffered_amount());
    return amount;
}

void TLDataChannel::send(const QByteArray &data, const QString &label)
{
    // Every send goes through the list, even on an open channel: data queued before the channel
    // opened, or posted here by another thread, must leave before anything sent later. A channel
    // that is closing or closed takes nothing: its closing handed back what waited, and whatever
    // comes later is handed back at once.
    bool closed = false;
    {
        QMutexLocker locker(&m_pendingMutex);
        closed = m_closedForSending;
        if (!closed)
            m_pending.append(qMakePair(data, label));
    }
    if (closed) {
        refuse(data);
        return;
    }
    // The state is read after queueing: a channel that opens or closes in between finds the data
    // in the list when its state change arrives.
    if (!isOpen()) {
        qCDebug(lcWebRTC, "%s: unable to send message, queueing message instead", qPrintable(description()));
        return;
    }
    qCDebug(lcWebRTC, "%s: sending data %d (buffered amount left = %ld)", qPrintable(description()),
            int(data.size()), long(m_channel->buffered_amount()));
    callInObjectThread(this, [this] { flushPending(); });
}

void TLDataChannel::flushPending()
{
    // Only this thread sends, one item at a time from the front, so the native send order is the
    // order in which the items were queued. The native calls block on the signalling thread,
    // whose callbacks take the list's lock: never hold it across them.
    while (isOpen()) {
        QByteArray data;
        {
            QMutexLocker locker(&m_pendingMutex);
            if (m_pending.isEmpty())
                return;
            data = m_pending.takeFirst().first;
        }
        const qint64 limit = maxMessageSize();
        if (data.size() > limit) {
            qCWarning(lcWebRTC, "%s: dropped a message of %d bytes: the other side takes at most %lld",
                      qPrintable(description()), int(data.size()), static_cast<long long>(limit));
            Q_EMIT messageDropped(data, limit);
            continue;
        }
        const rtc::CopyOnWriteBuffer bytes(data.constData(), size_t(data.size()));
        if (!m_channel->Send(webrtc::DataBuffer(bytes, true))) {
            qCWarning(lcWebRTC, "%s: the library refused %d bytes", qPrintable(description()), int(data.size()));
            Q_EMIT messageRefused(data);
            continue;
        }
        const qint64 size = data.size();
        Q_EMIT messageAccepted(data, m_acceptedBytes.fetch_add(size) + size);
    }
}

qint64 TLDataChannel::maxMessageSizeOf(const webrtc::SessionDescriptionInterface *description)
{
    const cricket::SctpDataContentDescription *data =
        description ? cricket::GetFirstSctpDataContentDescription(description->description()) : nullptr;
    if (!data)
        return DefaultMaxMessageSize;
    // The parser leaves DefaultMaxMessageSize when the attribute is absent. 0 means the other side
    // takes any size; the library then sends what it sends at most (what this side advertises).
    const qint64 advertised = data->max_message_size();
    if (advertised < 0)
        return DefaultMaxMessageSize;
    if (advertised == 0 || advertised > LargestSentMessageSize)
        return LargestSentMessageSize;
    return advertised;
}

void TLDataChannel::setMaxMessageSize(qint64 bytes)
{
    m_maxMessageSize.store(bytes);
}

bool TLDataChannel::isReady() const
{
    if (!m_channel)
        return false;
    if (isNegotiated())
        return m_messageReceived.load();
    return isOpen();
}

QString TLDataChannel::description() const
{
    const char *state = "CLOSED";
    int id = 0;
    if (m_detached) {
        id = m_id;
    } else if (m_channel) {
        state = stateName(m_channel->state());
        id = m_channel->id();
    }
    return QStringLiteral("%1:(cid = %2 state = %3 id = %4)")
        .arg(TLCommon::objectDescription(this), m_clientIdentifier, QLatin1String(state))
        .arg(id);
}

QByteArray TLDataChannel::negotiationCheckMessage()
{
    return QJsonDocument(QJsonObject{{QStringLiteral("check"), QStringLiteral("OutOfBandNegotiatedCheck")}})
        .toJson(QJsonDocument::Indented);
}

void TLDataChannel::sendNegotiationCheck()
{
    send(negotiationCheckMessage(), QString());
}

void TLDataChannel::OnStateChange()
{
    if (!m_channel)
        return;
    qCDebug(lcWebRTC, "%s: data channel state changed", qPrintable(description()));
    if (isGone()) {
        closeForSending();
        // A closing channel first sends what the library holds; only a closed one is done.
        if (m_channel->state() == webrtc::DataChannelInterface::kClosed)
            endForSending();
        return;
    }
    if (m_channel->state() != webrtc::DataChannelInterface::kOpen)
        return;
    if (pendingCount() > 0)
        postToObject(this, [this] { flushPending(); });
    postToObject(this, [this] { Q_EMIT opened(); });
}

void TLDataChannel::OnMessage(const webrtc::DataBuffer &buffer)
{
    // Text and binary messages alike: the bytes are what counts.
    QByteArray bytes(buffer.data.cdata<char>(), int(buffer.data.size()));
    postToObject(this, [this, bytes = std::move(bytes)] { Q_EMIT message(bytes); });
    m_messageReceived.store(true);
}

void TLDataChannel::OnBufferedAmountChange(uint64_t /*sent_data_size*/)
{
    if (!m_channel)
        return;
    const qlonglong amount = qlonglong(m_channel->buffered_amount());
    qCDebug(lcWebRTC, "%s: buffered amount changed (total = %ld)", qPrintable(description()), long(amount));
    Q_EMIT bufferAmountChange(amount);
}
