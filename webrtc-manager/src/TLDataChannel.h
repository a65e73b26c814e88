#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>

#include <api/data_channel_interface.h>
#include <api/jsep.h>
#include <api/peer_connection_interface.h>
#include <api/scoped_refptr.h>

#include <atomic>

// One native data channel as a QObject: what is sent before the channel opens waits in a list
// and goes out, in order, once it opens; everything leaves as binary messages; every received
// message is handed on as bytes; the buffered amount is reported for back-pressure.
//
// A message larger than the other side takes is never handed to the library, which would close
// the whole channel on it: it is dropped with a log line, and the channel goes on. A channel
// that is closing or closed never opens again: nothing sent on it waits, it is handed back
// (messageRefused), as is what still waited when it closed and what the library refuses. What
// the library took before still leaves while the channel closes, unless the connection ends
// under it and the library drops it: sentBytes says how much really went.
//
// Threads: the object lives in its owner's thread, and every native send is made there, in the
// order in which send was called (send itself may be called from any thread). message is
// emitted in the object's thread. bufferAmountChange is emitted on the library's signalling
// thread, where the library reports it, so back-pressure acts without a trip through an event
// loop. The destructor detaches from the native channel before anything else, so no library
// callback can reach a destroyed wrapper.
class TLDataChannel : public QObject, public webrtc::DataChannelObserver
{
    Q_OBJECT

public:
    // The id both sides give the pre-negotiated channel.
    static constexpr int NegotiatedChannelId = 666;
    // The largest message a side takes when its description names no a=max-message-size.
    static constexpr qint64 DefaultMaxMessageSize = 65536;
    // The largest message the library sends, whatever the other side takes.
    static constexpr qint64 LargestSentMessageSize = 262144;

    // The largest message the side that wrote this description takes: its a=max-message-size, or
    // DefaultMaxMessageSize without one; 0 ("any size") and anything larger than the library
    // sends give LargestSentMessageSize. Without a description, or one without a data section,
    // DefaultMaxMessageSize. Call it where the description may be read (the signalling thread
    // for a connection's own descriptions).
    static qint64 maxMessageSizeOf(const webrtc::SessionDescriptionInterface *description);

    // A channel this side creates on the native connection: an id below 1 makes an in-band
    // channel (announced to the other side), any other id a pre-negotiated one with that id,
    // which sends the negotiation probe at once.
    TLDataChannel(rtc::scoped_refptr<webrtc::PeerConnectionInterface> peerConnection,
                  const QString &clientIdentifier, int id, QObject *parent = nullptr);
    // A channel the other side announced.
    TLDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel, const QString &clientIdentifier,
                  QObject *parent = nullptr);
    ~TLDataChannel() override;

    // Sends at once when the channel is open, queues while it opens. The label stays with queued
    // data only and is never transmitted. Callable from any thread. What is larger than
    // maxMessageSize when it would leave is dropped with a log line (messageDropped); what does
    // not leave because the channel is closing or closed, or because the library refuses it,
    // comes back with messageRefused.
    void send(const QByteArray &data, const QString &label = QString());

    // The largest message the other side takes, set by the owner from the other side's
    // description (DefaultMaxMessageSize until then). Callable from any thread.
    qint64 maxMessageSize() const { return m_maxMessageSize.load(); }
    void setMaxMessageSize(qint64 bytes);

    // Pre-negotiated: true once anything arrived on it (proof that the other side made the same
    // channel). In-band: true while open. False without a native channel.
    bool isReady() const;

    // "TLDataChannel<0x…>:(cid = … state = … id = …)" for log lines.
    QString description() const;

    bool hasChannel() const { return bool(m_channel); }
    bool isNegotiated() const;
    int pendingCount() const;
    // Bytes sent but not yet taken by the association: the library's buffered amount plus what
    // still waits here for the channel to open. Callable from any thread but the signalling one.
    qint64 bufferedAmount() const;
    // Bytes of the messages the library took, in the order it sends them. Callable from any thread.
    qint64 acceptedBytes() const { return m_acceptedBytes.load(); }
    // Of those, the bytes the library really sent. Callable from any thread.
    qint64 sentBytes() const;
    // Open, or closing while the library still sends what it took.
    bool isCarrying() const;
    rtc::scoped_refptr<webrtc::DataChannelInterface> nativeChannel() const { return m_channel; }

    // Its connection closes and hands its native objects to a thread of their own to close
    // there: the channel stops watching the native one now (while the library's threads are
    // free), reads as closed from here on without asking the library, hands back what waited
    // (closed), and is done (ended), as a channel that closed with its connection is. The native
    // channel is returned, for its last reference to go with the connection. The object's thread.
    rtc::scoped_refptr<webrtc::DataChannelInterface> endWithConnection();

    // {"check": "OutOfBandNegotiatedCheck"} as indented JSON, sent on the pre-negotiated channel.
    void sendNegotiationCheck();
    static QByteArray negotiationCheckMessage();

Q_SIGNALS:
    void message(QByteArray buffer);
    // Carries the channel's current buffered amount (the name is historical).
    void bufferAmountChange(qlonglong previous_amount);
    // A message sent earlier was dropped when its turn came, being larger than the other side
    // takes (limit). Emitted in the object's thread.
    void messageDropped(QByteArray data, qint64 limit);
    // A message sent earlier did not leave: the channel was closing or closed when it was sent or
    // when its turn came, or the library refused it. Emitted in the object's thread.
    void messageRefused(QByteArray data);
    // The library took a message; acceptedEnd is acceptedBytes() with it. Emitted in the object's
    // thread, in the order of sending.
    void messageAccepted(QByteArray data, qint64 acceptedEnd);
    // The channel opened: what waited for it leaves now, and what is sent from now on leaves at
    // once. Emitted once, in the object's thread.
    void opened();
    // The channel is closing or closed: nothing sent on it from now on leaves. Emitted once, in
    // the object's thread, after the refusals of what still waited in it.
    void closed();
    // The channel is closed: the library sends nothing more on it, and sentBytes() is final.
    // Emitted once, in the object's thread, after closed.
    void ended();

protected:
    // webrtc::DataChannelObserver, called on the signalling thread.
    void OnStateChange() override;
    void OnMessage(const webrtc::DataBuffer &buffer) override;
    void OnBufferedAmountChange(uint64_t sent_data_size) override;

private:
    void attach();
    bool isOpen() const;
    // Closing or closed: it never opens again.
    bool isGone() const;
    // From now on nothing waits on it: what waited is handed back, then closed is emitted.
    void closeForSending();
    // Closed for good: ended is emitted (once).
    void endForSending();
    // Hands data that will never leave back to the owner, in the object's thread.
    void refuse(const QByteArray &data);
    // Sends queued data in order; runs only in the object's thread.
    void flushPending();

    rtc::scoped_refptr<webrtc::DataChannelInterface> m_channel;
    std::atomic<bool> m_messageReceived{false};
    std::atomic<qint64> m_maxMessageSize{DefaultMaxMessageSize};
    std::atomic<qint64> m_acceptedBytes{0};
    std::atomic<bool> m_ended{false};
    // Set by endWithConnection: the native channel is asked nothing more.
    std::atomic<bool> m_detached{false};
    // What it had sent and was, read as it was detached.
    std::atomic<qint64> m_finalSentBytes{0};
    bool m_negotiated = false;
    int m_id = 0;
    // Touched from senders' threads, the signalling thread and the object's thread.
    mutable QMutex m_pendingMutex;
    QList<QPair<QByteArray, QString>> m_pending;
    // Set, with m_pending, once the channel is closing or closed: nothing is queued any more.
    bool m_closedForSending = false;
    QString m_clientIdentifier;
};
