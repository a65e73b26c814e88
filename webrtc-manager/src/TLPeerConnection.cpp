/*
 * Keeps the connection's ICE, data-channel and last-heard state for the subclass, turning its
 * repeated reports into signals only on real change or at a limited rate.
 */
#include "TLPeerConnection.h"

#include "FileManager.h"

TLPeerConnection::TLPeerConnection(QObject *parent)
    : QObject(parent)
{
}

TLPeerConnection::~TLPeerConnection() = default;

void TLPeerConnection::setIceState(IceState state)
{
    if (m_iceState == state)
        return;
    // Stored before the signal, so a slot that reads iceState() sees the new state.
    m_iceState = state;
    Q_EMIT iceStateChanged(state);
    // Checks answered are as good a sign as any message.
    if (state == IceConnected)
        noteHeard();
}

void TLPeerConnection::noteDataChannelOpen()
{
    if (m_dataChannelOpen)
        return;
    m_dataChannelOpen = true;
    Q_EMIT dataChannelOpened();
}

void TLPeerConnection::noteHeard()
{
    m_lastHeard.start();
    // Messages at 0, 200 and 600 ms signal at 0 and 600, yet each restarts m_lastHeard.
    if (m_lastHeardSignal.isValid() && m_lastHeardSignal.elapsed() < heardSignalIntervalMs)
        return;
    m_lastHeardSignal.start();
    Q_EMIT heardFromPeer();
}

bool TLPeerConnection::setDownloadDirectory(const QDir &directory)
{
    return FileManager::setDownloadDirectory(directory);
}

QDir TLPeerConnection::downloadDirectory()
{
    return FileManager::downloadDirectory();
}
