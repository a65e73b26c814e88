#pragma once

#include "TLMediaStream.h"
#include "TLPeerConnection.h"

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <vector>

// The one object through which an owner handles all its WebRTC parties: one TLPeerConnection per
// client identifier, made on demand over the process-wide factory, fed with the signalling
// messages that arrive in envelopes, and every peer connection's events re-emitted here with the
// client identifier, so that owners never wire single peer connections.
//
// Made with create(), held only through QSharedPointer. Lives in the creating thread; its
// operations are called there and all its signals are emitted there.
class TLWebRTCManager : public QObject
{
    Q_OBJECT

public:
    static QSharedPointer<TLWebRTCManager> create();
    // The one process-wide folder for received files (see TLPeerConnection::setDownloadDirectory).
    static bool setDownloadDirectory(const QDir &directory);
    // The end of the media layer at quit, called on the thread the managers live in while its
    // event loop can still deliver: every peer connection of every manager is closed, then the
    // process-wide factory is shut down (SharedPeerConnectionFactory::shutdown). Afterwards the
    // library's threads neither send nor log, and no new peer connection comes up.
    static void shutdown();

    ~TLWebRTCManager() override;

    // Refused with a warning while this manager holds peer connections.
    virtual void setRecordingDevice(int index) = 0;
    virtual int recordingDevice() = 0;
    // Closes every peer connection and drops the native factory (the next peer connection makes
    // a fresh one).
    virtual void reset() = 0;
    // The peer connection of that party; made when missing and create is true (receive: the
    // answering side), null otherwise. An existing one is returned whatever receive says.
    virtual QSharedPointer<TLPeerConnection> peerConnection(QString clientIdentifier, bool receive, bool create) = 0;
    // An envelope {"!meta": {"identifier", "displayName"}, "signalMessage": {...}}: handed to that
    // party's peer connection, which is made (answering side) only for an offer. Null when the
    // message names no party, or an unknown party with anything but an offer.
    virtual QSharedPointer<TLPeerConnection> handleSignalMessage(QVariantMap envelope) = 0;
    // Forgets it and closes it; announces nothing but the end of its remote streams
    // (streamRemoveWithClientIdentifier, at once) and its files. Files still being sent on it are
    // not sent (fileNotSentWithClientIdentifier, at once). Files still arriving on it
    // complete first (receivedFileWithClientIdentifier), or are announced as lost
    // (lostFileWithClientIdentifier) when none of them advanced for receivingStallMs, or when
    // closingDeadlineMs have passed; no new transfer starts meanwhile.
    virtual void removePeerConnection(QString clientIdentifier) = 0;
    static constexpr int receivingStallMs = 5000;
    // The longest a removed peer connection stays open for its files, however they move: a peer
    // that keeps sending cannot hold it (and its share of the library's threads) any longer. At
    // the few MB/s of a busy wireless network a minute still carries a few hundred MB, more than
    // what a hub hands out at the end of a session (a canvas as a PDF, a session export); a file
    // that needs longer is named as not arrived and can be asked for again.
    static constexpr int closingDeadlineMs = 60000;

Q_SIGNALS:
    // (The first name's spelling is what every receiver connects to.)
    void dataChannelBufferWithClientIdenfitier(QByteArray buffer, QString clientIdentifier);
    void signalMessageToClientIdentifier(QVariantMap msg, QString clientIdentifier);
    void requestRenegotiationWithClientIdentifier(QString clientIdentifier);
    void streamAddWithClientIdentifier(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);
    void streamRemoveWithClientIdentifier(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);
    void peerConnectionConnected(QString clientIdentifier);
    // The peer connection closed; it is still found while this is emitted, and gone afterwards.
    void peerConnectionDisconnected(QString clientIdentifier);
    // File transfer reports through these three.
    void receivedFileWithClientIdentifier(QString clientIdentifier, QString label, QString filename);
    void peerConnectionError(QString clientIdentifier, QString error);
    void peerConnectionFileProgress(QString clientIdentifier, QString label, double complete);
    // A file that had begun to arrive will never be complete, for the reason given.
    void lostFileWithClientIdentifier(QString clientIdentifier, QString label, TLPeerConnection::FileLoss reason);
    // A file sent with TLPeerConnection::sendFile (under transferId; fileName: the name part of
    // its path) does not reach that party, for the reason given. The only word on a send: one that
    // went brings none.
    void fileNotSentWithClientIdentifier(QString clientIdentifier, QUuid transferId, QString fileName,
                                         TLPeerConnection::FileSendFailure reason);

protected:
    explicit TLWebRTCManager(QObject *parent = nullptr);

    // In creation order; strong references.
    std::vector<QSharedPointer<TLPeerConnection>> m_peerConnections;
};

// Registers the media layer's types for queued signals (and, with capture, for QML). Called once
// by the program's registration list; harmless to call again.
void registerWebRTCMetaTypes();
