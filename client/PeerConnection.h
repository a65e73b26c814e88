#pragma once

#include "CaptureInfo.h"
#include "ConnectionStatusType.h"
#include "OrbicasterSignalingComponent.h"
#include "TLMediaStream.h"
#include "TLPeerConnection.h"
#include "TLWebRTCManager.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

class AudioDevices;
class QTimer;

namespace OCC {

// Owns the session's one WebRTC peer connection: brings it up after the password step, carries
// its signalling over the messenger, and is the session's end of the data channel.
class PeerConnection : public OrbicasterSignalingComponent
{
    Q_OBJECT
    Q_PROPERTY(ConnectionStatusType::Value connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)
    Q_PROPERTY(bool canHandleAudioRouting READ canHandleAudioRouting CONSTANT)
    Q_PROPERTY(bool handlingAudioRouting READ handlingAudioRouting NOTIFY handlingAudioRoutingChanged)
    Q_PROPERTY(QString audioSystemType READ audioSystemType CONSTANT)
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY sessionIdChanged)

public:
    // How long a new peer connection has to come up (ICE connected) after its start. An attempt
    // that ran out is thrown away and the chain restarts from the password step; each further
    // attempt in a row gets twice the time of the one before, up to initialConnectionTimeoutMostMs,
    // and the next start after one that came up has initialConnectionTimeoutMs again. A fixed
    // limit that a loaded laptop or hub cannot meet would throw every attempt away for ever: on a
    // busy laptop an attempt after a network cut took up to 3.6 s to come up, with the hub's ICE
    // still checking when the first limit ran out.
    static constexpr int initialConnectionTimeoutMs = 4000;
    // Three times the first (4, 8, 12 s): more than three times what the slowest attempt measured
    // needed, and no longer than an attempt that cannot come up (its network gone when it began)
    // should hold back the next one. It leaves the hub's answers around an attempt (its offer's
    // answer, the password asked once it ran out) close enough to keep a session whose hub is
    // there, with room for a slow password round trip (checked in HubLossWatch).
    static constexpr int initialConnectionTimeoutMostMs = 12000;
    // A cast on the peer connection ends when the hub's answers to it are refused this many times
    // in a row (the offer is made again after 1 s, then 2 s): within seconds, and never for one
    // odd answer.
    static constexpr int castRefusalsMost = 3;

    explicit PeerConnection(QObject *parent = nullptr);
    ~PeerConnection() override;

    ConnectionStatusType::Value connectionStatus() const { return m_connectionStatus; }
    bool canHandleAudioRouting() const;
    bool handlingAudioRouting() const { return m_handlingAudioRouting; }
    QString audioSystemType() const;
    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString &sessionId);

    // The session's peer connection; null outside a session.
    QSharedPointer<TLPeerConnection> peerConnection() const { return m_peerConnection; }
    // ICE says the hub answers its checks on the session's peer connection: the hub is there,
    // whatever the signalling state says.
    bool iceConnected() const { return m_iceConnected; }
    // A data channel of the session's peer connection opened: what the session sends on it from
    // now on leaves at once (what it sent before waited for this).
    bool dataChannelOpen() const { return m_dataChannelOpen; }
    // The limit of the running attempt, or of the next one when none runs.
    int initialConnectionLimitMs() const;
    // Attempts in a row that did not come up within their limit.
    int attemptsTimedOut() const { return m_attemptsTimedOut; }

    Q_INVOKABLE void enableAudioRouting(bool flag);

    // The hub, which shows otherwise that it is there, did not take the cast shared now: it is to
    // end (castNotTaken), it is not shared again on a new peer connection, and the user hears why
    // as a connection warning. Nothing when no cast is shared.
    void endCastNotTaken();
    // The session's peer connection goes; the one that comes with the chain's next start shares
    // the cast shared now again.
    void dropPeerConnection();

Q_SIGNALS:
    void connectionStatusChanged(ConnectionStatusType::Value value);
    void handlingAudioRoutingChanged(bool value);
    void sessionIdChanged(QString value);
    void dataChannelMessage(QVariantMap msg);
    void fileReceivedMessage(QString label, QString filename);
    // A file from the hub had begun to arrive and will never be complete, for the reason given.
    void fileLostMessage(QString label, TLPeerConnection::FileLoss reason);
    void initialConnectionTimeout();
    void iceConnectedChanged(bool connected);
    void dataChannelOpenChanged(bool open);
    // The session's peer connection closed by itself (it could no longer negotiate); the
    // component holds none now.
    void peerConnectionClosed();
    // Something came from the hub on the peer connection (a message, a file chunk, media or other
    // traffic); see TLPeerConnection::heardFromPeer.
    void heardFromHub();
    // The hub's answers to the offers carrying the cast were refused castRefusalsMost times in a
    // row: the cast is to end (it is no longer shared on a new peer connection). The user hears
    // it as a connection warning.
    void castRefused();
    // The cast sent nothing the hub could show for a while although the connection was up, and
    // attaching it anew did not help (see TLPeerConnection::sentVideoStalled): the cast is to end
    // as after castRefused, and the user hears why as a connection warning. The session goes on.
    void castStalled();
    // The hub left an offer of the session's peer connection unanswered, also after it was sent
    // again (see TLPeerConnection::offerUnanswered); castWaited: the cast shared now waited for
    // that offer; iceConnected: ICE reached the hub then. Whoever knows the hub's other signs
    // decides whether the cast ends (endCastNotTaken).
    void offerUnanswered(bool castWaited, bool iceConnected);
    // The cast is to end, as after castRefused, as the hub did not take it (endCastNotTaken).
    void castNotTaken();

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void handleDisconnect() override;
    void handleConnect() override;
    void sendDataChannelMessage(QVariantMap msg);
    void sendCanvasRequestMessage(QVariantMap msg);
    void sendFileURL(QUrl fileURL, double locationX, double locationY);
    void sendFileURLs(QList<QUrl> fileURLs, double locationX, double locationY);
    void requestRenegotiation(bool restartIce);
    void shareCaptureUsingPeerConnection(QSharedPointer<CaptureInfo> capture);
    void removeCaptureUsingPeerConnection();

    void onDataChannelBufferWithClientIdenfitier(QByteArray buffer, QString clientIdentifier);
    void OnSignalMessageToClientIdentifier(QVariantMap msg, QString clientIdentifier);
    void OnRequestRenegotiationWithClientIdentifier(QString clientIdentifier);
    void OnPeerConnectionConnected(QString clientIdentifier);
    void OnPeerConnectionDisconnected(QString clientIdentifier);
    void OnStreamAddWithClientIdentifier(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);
    void OnStreamRemoveWithClientIdentifier(QSharedPointer<TLMediaStream> stream, QString clientIdentifier);
    void OnReceivedFileWithClientIdentifier(QString clientIdentifier, QString label, QString filename);
    void OnLostFileWithClientIdentifier(QString clientIdentifier, QString label, TLPeerConnection::FileLoss reason);
    // A file of sendFileURL (the user's, or a snapshot) did not reach the hub, or stopped on its
    // way as the connection ended: the user hears which one, and why, as a connection warning.
    void onFileNotSent(QString clientIdentifier, QUuid transferId, QString fileName,
                       TLPeerConnection::FileSendFailure reason);
    void onPeerConnectionError(QString clientIdentifier, QString error);
    void onPeerConnectionStateChanged(TLPeerConnection::ConnectionState state);
    void onTimeout();

private:
    void start();
    void stop();
    void releaseInitialTimer();
    void sendJson(const QVariantMap &msg);
    void setConnectionStatus(ConnectionStatusType::Value status);
    void setIceConnected(bool connected);
    void setDataChannelOpen(bool open);
    void forgetPeerConnection();
    void setHandlingAudioRouting(bool handling);
    void setAudioOutputRouting(bool on);
    void switchAudioRouting(bool flag);
    void onAnswerRefused(const QString &reason);
    void onSentVideoStalled();
    void onOfferUnanswered(bool castWaited);

    ConnectionStatusType::Value m_connectionStatus = ConnectionStatusType::Closed;
    bool m_handlingAudioRouting = false;
    bool m_iceConnected = false;
    bool m_dataChannelOpen = false;
    QString m_sessionId;
    QSharedPointer<TLWebRTCManager> m_webrtc;
    QSharedPointer<TLPeerConnection> m_peerConnection;
    QSharedPointer<CaptureInfo> m_sharingCaptureInfo;
    AudioDevices *m_audioDevices;
    QTimer *m_initialTimer = nullptr;
    int m_streamRemovalDelayMs;
    // Answers refused in a row while the cast is shared, over every peer connection it is on.
    int m_castRefusals = 0;
    // Since the last attempt that came up, or the session's start.
    int m_attemptsTimedOut = 0;
};

}
