#pragma once

#include "OrbicasterPeerComponent.h"

#include <QAbstractTableModel>

namespace OCC {

// What the conference screens show and switch: whether a conference is offered, whether this
// laptop takes part, its camera and microphone mutes, and the other feeds. No message of the hub
// feeds it yet; the screens write joined and the mutes.
class VideoConference : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(bool joined READ joined WRITE setJoined NOTIFY joinedChanged)
    Q_PROPERTY(bool muteVideo READ muteVideo WRITE setMuteVideo NOTIFY muteVideoChanged)
    Q_PROPERTY(bool muteAudio READ muteAudio WRITE setMuteAudio NOTIFY muteAudioChanged)
    Q_PROPERTY(QAbstractTableModel *connectedFeeds READ connectedFeeds NOTIFY connectedFeedsChanged)

public:
    explicit VideoConference(QObject *parent = nullptr);

    bool available() const { return m_available; }
    bool joined() const { return m_joined; }
    void setJoined(bool value);
    bool muteVideo() const { return m_muteVideo; }
    void setMuteVideo(bool value);
    bool muteAudio() const { return m_muteAudio; }
    void setMuteAudio(bool value);
    QAbstractTableModel *connectedFeeds() const { return m_connectedFeeds; }

Q_SIGNALS:
    void availableChanged(bool value);
    void joinedChanged(bool value);
    void muteVideoChanged(bool value);
    void muteAudioChanged(bool value);
    void connectedFeedsChanged(QAbstractTableModel *value);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void handleDisconnect() override;
    void handleConnect() override;

private:
    bool m_available = false;
    bool m_joined = false;
    bool m_muteVideo = false;
    bool m_muteAudio = false;
    QAbstractTableModel *m_connectedFeeds = nullptr;
};

}
