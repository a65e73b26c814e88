/*
 * Holds the joined and mute switches, which are stored and announced only when the value differs,
 * so a two-way binding settles instead of looping. Messages, connects and disconnects change
 * nothing here, so the switches keep their values across sessions.
 */
#include "VideoConference.h"

namespace OCC {

VideoConference::VideoConference(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

void VideoConference::setJoined(bool value)
{
    if (m_joined == value)
        return;
    m_joined = value;
    Q_EMIT joinedChanged(m_joined);
}

void VideoConference::setMuteVideo(bool value)
{
    if (m_muteVideo == value)
        return;
    m_muteVideo = value;
    Q_EMIT muteVideoChanged(m_muteVideo);
}

void VideoConference::setMuteAudio(bool value)
{
    if (m_muteAudio == value)
        return;
    m_muteAudio = value;
    Q_EMIT muteAudioChanged(m_muteAudio);
}

void VideoConference::handleMessage(QVariantMap msg)
{
    Q_UNUSED(msg)
}

void VideoConference::handleDisconnect()
{
}

void VideoConference::handleConnect()
{
}

}
