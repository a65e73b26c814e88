#pragma once

#include "TLWebRTCManager.h"

#include <QMutex>

class TLPeerConnectionPrivate;

class TLWebRTCManagerPrivate : public TLWebRTCManager
{
    Q_OBJECT

public:
    static QSharedPointer<TLWebRTCManager> create();
    ~TLWebRTCManagerPrivate() override;

    void setRecordingDevice(int index) override;
    int recordingDevice() override;
    void reset() override;
    QSharedPointer<TLPeerConnection> peerConnection(QString clientIdentifier, bool receive, bool create) override;
    QSharedPointer<TLPeerConnection> handleSignalMessage(QVariantMap envelope) override;
    void removePeerConnection(QString clientIdentifier) override;

    // Closes the peer connections of every manager alive in the process (TLWebRTCManager::shutdown).
    static void closeEveryManager();

private:
    TLWebRTCManagerPrivate();

    // Closes and forgets every peer connection of this manager; the factory stays.
    void closePeerConnections();

    QSharedPointer<TLPeerConnection> find(const QString &clientIdentifier) const;
    // Takes that very object out of the list; null when it is not in it.
    QSharedPointer<TLPeerConnection> take(const TLPeerConnection *peerConnection);
    void connectRelays(TLPeerConnectionPrivate *peerConnection);
    // Only the reports on received files and on the end of remote streams: all that still
    // reaches the owner from a peer connection that is closing after its files.
    void connectClosingRelays(TLPeerConnectionPrivate *peerConnection);
    // A peer connection of that party still closing after its files closes now.
    void closeFinishing(const QString &clientIdentifier);
    void onPeerConnectionDisconnected(TLPeerConnectionPrivate *peerConnection, const QString &clientIdentifier);

    // Guards the list only: nothing is closed and nothing emitted while it is held, because
    // receivers call back into the manager.
    mutable QMutex m_mutex;
    // Peer connections taken out of the list that wait for their files before they close. Used
    // in this manager's thread only.
    std::vector<QSharedPointer<TLPeerConnection>> m_finishing;
};
