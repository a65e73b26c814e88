#pragma once

#include "CaptureInfo.h"
#include "OrbicasterPeerComponent.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QUrl>

class CaptureManager;
class QTimer;
class RemoteJanusManager;

namespace OCC {

class CaptureSnapshotHelper;

// The captures the user casts to the hub: starts and stops the cast of each, pauses the cast
// video, follows the dialogs of cast windows and takes snapshots. Linked-room casting asks the
// hub to take each capture as a device; legacy casting puts one capture's stream on the
// session's own peer connection (legacyCastStart / legacyCastStop).
class CastingComponent : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(bool screenShareStarted READ screenShareStarted NOTIFY screenShareStartedChanged)
    Q_PROPERTY(bool screenSharePaused READ screenSharePaused NOTIFY screenSharePausedChanged)
    Q_PROPERTY(bool supported READ supported NOTIFY supportedChanged)
    Q_PROPERTY(bool childWindowsSupported READ childWindowsSupported WRITE setChildWindowsSupported NOTIFY
                   childWindowsSupportedChanged)
    Q_PROPERTY(bool autoCastChildWindows READ autoCastChildWindows WRITE setAutoCastChildWindows NOTIFY
                   autoCastChildWindowsChanged)

public:
    static constexpr int childWindowPollMs = 1000;

    // devices: the cross-room manager that publishes linked-room casts; the process-wide one
    // when null.
    explicit CastingComponent(QObject *parent = nullptr, RemoteJanusManager *devices = nullptr);
    ~CastingComponent() override;

    bool screenShareStarted() const { return m_screenShareStarted; }
    bool screenSharePaused() const { return m_screenSharePaused; }
    bool supported() const { return m_supported; }
    bool childWindowsSupported() const { return m_childWindowsSupported; }
    void setChildWindowsSupported(bool value);
    bool autoCastChildWindows() const { return m_autoCastChildWindows; }
    void setAutoCastChildWindows(bool value);

    QList<QSharedPointer<CaptureInfo>> sharedCaptures() const { return m_shared; }

Q_SIGNALS:
    void screenShareStartedChanged(bool value);
    void screenSharePausedChanged(bool value);
    void supportedChanged(bool value);
    void childWindowsSupportedChanged(bool value);
    void autoCastChildWindowsChanged(bool value);

    void snapshotRequest(QUrl snapshotUrl, double locationX, double locationY);
    // A snapshot could not be saved; nothing goes to the hub for it.
    void snapshotFailed(QString path);
    void legacyCastStart(QSharedPointer<CaptureInfo> info);
    void legacyCastStop();

public Q_SLOTS:
    void shareCaptures(QList<CaptureInfo *> captures);
    void pauseFeed(bool paused);
    void takeCaptureSnapshot();
    void setSupported(bool supported);
    void checkChildWindows();
    void handleMessage(QVariantMap msg) override;
    void handleDisconnect() override;

private:
    void startCasting(const QSharedPointer<CaptureInfo> &capture);
    void stopCasting(const QSharedPointer<CaptureInfo> &capture, bool childWindow = false);
    void unpause(const QSharedPointer<CaptureInfo> &capture);
    void setScreenShareStarted(bool value);
    void setScreenSharePaused(bool value);

    bool m_screenShareStarted = false;
    bool m_screenSharePaused = true;
    bool m_supported = false;
    bool m_childWindowsSupported = true;
    bool m_autoCastChildWindows = false;
    QList<QSharedPointer<CaptureInfo>> m_shared;
    QList<QSharedPointer<CaptureInfo>> m_childWindows;
    QList<CaptureSnapshotHelper *> m_snapshotHelpers;
    CaptureManager *m_captureManager;
    RemoteJanusManager *m_devices;
    QPointer<QTimer> m_childWindowTimer;
};

}
