#pragma once

#include "TLMediaStream.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <vector>

// One WebRTC peer connection to one remote party, made only by a TLWebRTCManager and keyed there
// by the party's client identifier. Session descriptions and ICE candidates leave it as
// {"signalMessage": {...}} maps for the owner to carry; what the other side sends comes back
// through handleSignalMessage.
//
// One side of a pair makes every offer (the sending side); the other (the receiving side)
// answers and turns every need to renegotiate into a request to the sending side.
//
// Lives in the thread that created it (its manager's); every operation is called there, and every
// signal is emitted there.
class TLPeerConnection : public QObject
{
    Q_OBJECT

public:
    enum ConnectionState {
        Disconnected = 0,
        Connected = 1,
        Connecting = 2,
    };
    Q_ENUM(ConnectionState)

    // Whether packets get through to the other side, as ICE sees it. ConnectionState says
    // Connected as soon as an offer-answer exchange has settled, whether or not a path was ever
    // found (and keeps saying it through a later exchange while ICE is connected); this is the
    // state to read when the question is whether the other side is there.
    enum IceState {
        IceNew = 0,
        IceChecking = 1,
        // Connected or completed: the other side answers ICE's checks.
        IceConnected = 2,
        // The other side stopped answering for a few seconds; ICE keeps trying.
        IceDisconnected = 3,
        IceFailed = 4,
        IceClosed = 5,
    };
    Q_ENUM(IceState)

    // Why a file that had begun to arrive will never be complete.
    enum FileLoss {
        // The connection closed under it: the session ended (and the wait for the files after
        // the end ran out), the peer connection was replaced, or the process ended.
        FileCutOff = 0,
        // Nothing more of it came for fileStallMs while the connection stayed up: its sender gave
        // up (after an ICE restart, for instance) or its chunks no longer move.
        FileStalled = 1,
        // A chunk broke its transfer's rules, or it could not be written here; nothing more of it
        // is taken.
        FileBroken = 2,
        // Its first chunk came only after the session had ended: no transfer starts then.
        FileAfterEnd = 3,
    };
    Q_ENUM(FileLoss)

    // Why a file this side set out to send did not reach the other side. Nothing of such a file
    // is sent after the failure; what went out before it is left for the other side to give up.
    enum FileSendFailure {
        // It could not be opened or read here (gone, a folder, unreadable, shrunk while read).
        FileUnreadable = 0,
        // Larger than the transfer limit of the setting "fileTransferMaxBytes".
        FileTooLarge = 1,
        // As many files as the setting "fileTransferMaxActive" allows were still being sent.
        FileTooManyAtOnce = 2,
        // Its chunks are larger than the other side takes in one message (its a=max-message-size):
        // the chunk size is fixed by the transfer format, so the file cannot travel at all.
        FileChunksTooLarge = 3,
        // There was no data channel to carry it.
        FileNoChannel = 4,
        // Its sending did not finish: the connection that carried it closed (the session ended,
        // the peer connection was replaced or gave up), or its data channel closed or refused a
        // chunk of it. Also a file that was to go on a connection already closed.
        FileInterrupted = 5,
    };
    Q_ENUM(FileSendFailure)

    // A file of which nothing more came for this long, while the connection stayed up, is lost.
    // Well beyond the time a session waits for a hub that went silent before it ends (and then
    // for the files still on their way), so a file is called stalled only while the session
    // itself goes on and the hub answers; short enough that a user waiting for a download hears
    // within a minute that it is not coming.
    static constexpr int fileStallMs = 45000;

    // After an answer this side refused (its own checks, or the library's), the offer is rolled
    // back and the next one waits this long, twice as long after each further refusal in a row,
    // up to the most: a hub that answers every offer the same way is asked again now and then,
    // never in a tight loop, and still often enough that its answers show it is there.
    static constexpr int refusedAnswerRetryFirstMs = 1000;
    static constexpr int refusedAnswerRetryMostMs = 8000;

    // Our offer that has had no answer for offerAnswerWaitMs is sent again as it is (it may have
    // been lost on the way, and the other side takes the same offer again as the one it is). Each
    // copy, whatever sent it (this wait, or an offer asked for while this one was out), gives the
    // answer a whole offerAnswerWaitMs again; with no answer that long after its last copy it is
    // given up as a refused one is (offerUnanswered), and the pauses after it count with the
    // refusals. It goes offerSendsMost times at most, the first included, so that an offer asked
    // for again and again still cannot wait for ever. Long enough for an offer carried over the
    // broker route and answered by a busy hub (five seconds measured on two busy cores), short
    // enough that a cast the hub never takes is told within seconds.
    static constexpr int offerAnswerWaitMs = 8000;
    static constexpr int offerSendsMost = 3;

    // A connection that comes up carrying a cast (the first time, after an ICE restart, a new
    // connection of a restarted session) makes its encoders send a key frame at once, and again
    // keyFrameRepeatFirstMs later and twice that after the repeat before: the first may go while
    // the transport still settles, and the other side may never ask for one.
    static constexpr int keyFrameRepeatFirstMs = 1000;
    static constexpr int keyFrameRepeats = 2;

    // While the connection is up, a cast that shows no sign of getting through for
    // sentVideoQuietMs (no key frame since the transport came up, or no frames encoded and bytes
    // sent, or, from another side that sends receiver reports, none of those) is tried again: its
    // track is attached anew and key frames follow. Quiet as long again after that, it is given up
    // (sentVideoStalled). Quiet time counts only with sentVideoQuietReports statistics reports in
    // it that all show no sign: a machine too busy to deliver reports never ends a cast by the
    // clock, and a slow cast still shows frames within that time.
    static constexpr int sentVideoQuietMs = 12000;
    static constexpr int sentVideoQuietReports = 3;

    ~TLPeerConnection() override;

    QString clientIdentifier() const { return m_clientIdentifier; }
    void setClientIdentifier(const QString &identifier) { m_clientIdentifier = identifier; }
    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &name) { m_displayName = name; }

    QSharedPointer<TLMediaStream> localStream() const { return m_localStream; }
    std::vector<QSharedPointer<TLMediaStream>> remoteStreams() const { return m_remoteStreams; }

    // The inner map of a "signalMessage": a session description {"type", "sdp"} or a candidate
    // {"type": "candidate", "id", "label", "candidate"}. Bad input is logged and dropped.
    virtual void handleSignalMessage(QVariantMap signal) = 0;
    // The sending side makes a new offer (now, or once the open exchange is over); the receiving
    // side asks the sending side to make one.
    virtual void requestRenegotiation(bool needIceRestart) = 0;
    // Over the pre-negotiated channel once the other side proved it exists, else over the
    // in-band one (queued until it opens). The label is never transmitted. Data larger than
    // maxMessageSize is dropped with a log line; the channel stays open.
    virtual void sendData(QByteArray data, QString label) = 0;
    // The largest data-channel message the other side takes: its description's
    // a=max-message-size (65,536 without one), never more than the library sends (262,144).
    // 65,536 until the other side's description is known.
    virtual qint64 maxMessageSize() const = 0;
    // The one outgoing stream: adding replaces the previous one.
    virtual void addStream(QSharedPointer<TLMediaStream> stream) = 0;
    virtual void removeStream() = 0;
    virtual void muteAudio(bool mute) = 0;
    virtual ConnectionState connectionState() = 0;
    IceState iceState() const { return m_iceState; }
    bool isIceConnected() const { return m_iceState == IceConnected; }
    // A data channel of this connection opened: a message sent from now on leaves at once rather
    // than waiting for it (one sent before left only then).
    bool isDataChannelOpen() const { return m_dataChannelOpen; }
    // Milliseconds since something last came from the other side: a data-channel message or file
    // chunk, or bytes on the transport (media, data) as the last statistics showed them. -1 while
    // nothing has come.
    qint64 msSinceHeard() const { return m_lastHeard.isValid() ? m_lastHeard.elapsed() : -1; }
    // Sends a file (a local path or a "file://" URL) over the data channel; the other side
    // reports it as a received file under the same transfer id. A file that cannot go is
    // announced by the owner's manager (fileNotSentWithClientIdentifier) under that id, and so is
    // one still on its way when the connection closes or its owner removes it; no word comes for
    // one that went (all of it left this side).
    virtual void sendFile(QString path, QUuid transferId) = 0;

    // The one process-wide folder for received files. Only the received-files folder inside the
    // program's temporary folder, or a folder inside it, is taken; false otherwise.
    static bool setDownloadDirectory(const QDir &directory);
    static QDir downloadDirectory();

Q_SIGNALS:
    void connectionStateChanged(TLPeerConnection::ConnectionState state);
    void iceStateChanged(TLPeerConnection::IceState state);
    // Something came from the other side (see msSinceHeard); at most every heardSignalIntervalMs
    // while it keeps coming, so a file's chunks do not turn into a storm of signals.
    void heardFromPeer();
    // isDataChannelOpen became true; once for each connection.
    void dataChannelOpened();
    // The other side's answer to this side's offer was refused (reason: why) and the offer is
    // given up: rolled back and made again later, or the connection closes (when the library can
    // no longer negotiate, or the other side took media sections a rollback would not take back).
    // Once for each offer, on the side that makes them.
    void answerRefused(QString reason);
    // The other side's answer to this side's offer was taken.
    void answerTaken();
    // The other side left this side's offer unanswered, also offerAnswerWaitMs after it was last
    // sent again: right after this signal the offer is given up as a refused one is (rolled back and
    // made again after the pause, or the connection closes when the offer brought media sections,
    // which the other side may hold by now). castWaited: the outgoing stream was not yet agreed
    // with the other side, so its cast waited for this offer. Once for each offer, on the side
    // that makes them.
    void offerUnanswered(bool castWaited);
    // The cast sent on this connection showed no sign of getting through for sentVideoQuietMs
    // while the connection was up: it is attached anew (sentVideoRetried), and when it stays quiet
    // for as long again it is given up (sentVideoStalled, once until it is added again or the
    // connection comes up anew). The connection itself goes on.
    void sentVideoRetried();
    void sentVideoStalled();

protected:
    static constexpr int heardSignalIntervalMs = 500;

    explicit TLPeerConnection(QObject *parent = nullptr);

    void setIceState(IceState state);
    void noteDataChannelOpen();
    // The other side showed it is there.
    void noteHeard();

    QString m_clientIdentifier;
    QString m_displayName;
    QSharedPointer<TLMediaStream> m_localStream;
    // Incoming streams in arrival order. Touched only in the object's thread: the library's
    // callbacks are handed over to it before they reach this list.
    std::vector<QSharedPointer<TLMediaStream>> m_remoteStreams;

private:
    IceState m_iceState = IceNew;
    bool m_dataChannelOpen = false;
    QElapsedTimer m_lastHeard;
    QElapsedTimer m_lastHeardSignal;
};
