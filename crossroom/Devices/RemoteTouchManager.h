#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class RemoteTouch;

// Remote touches and keys of laptops viewing the hub: every touch is announced (the markers show
// them all), and touches in control mode and keys go into the hub's own window as if its screen
// and keyboard had seen them.
//
// Only clients the hub role granted the control right (setControlRight) reach the window; what a
// client says about its own mode never suffices. Each present client holds its own block of touch
// ids, and a client that leaves (releaseClient) has its fingers lifted, its modifiers let go and
// its block freed. GUI thread only.
class RemoteTouchManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QRect screenSharingRect READ screenSharingRect WRITE setScreenSharingRect NOTIFY
                   screenSharingRectChanged)
    Q_PROPERTY(QQuickWindow *targetTouchWindow READ targetTouchWindow WRITE setTargetTouchWindow NOTIFY
                   targetTouchWindowChanged)

public:
    static constexpr int idsPerClient = 100;
    static constexpr int firstTouchId = 1024;

    explicit RemoteTouchManager(QObject *parent = nullptr);
    ~RemoteTouchManager() override;

    QRect screenSharingRect() const { return m_screenSharingRect; }
    void setScreenSharingRect(const QRect &rect);
    QQuickWindow *targetTouchWindow() const { return m_targetTouchWindow.data(); }
    void setTargetTouchWindow(QQuickWindow *window);

    // Client identifiers by the block of ids they hold; a free block is an empty text.
    QStringList touchClients() const { return m_touchClients; }
    bool hasControlRight(const QString &identifier) const;

    // A new record of the request's fields; the caller owns it.
    RemoteTouch *parseRemoteTouch(const QVariantMap &data, const QString &identifier);
    // The touch, with every other remote finger that is down, into the target window.
    void injectTouch(RemoteTouch *touch);

Q_SIGNALS:
    void screenSharingRectChanged(QRect value);
    void targetTouchWindowChanged(QQuickWindow *value);
    void remoteTouchEvent(RemoteTouch *touch);
    // The client left: nothing of it is held any more.
    void clientReleased(QString identifier);

public Q_SLOTS:
    void handleRemoteTouchEvent(QVariantMap msg, QString identifier, QString userName);
    void handleRemoteKeyboardEvent(QVariantMap msg, QString identifier);
    // The hub role's grant of the control right to an admitted client with a connected peer.
    void setControlRight(QString identifier, bool granted);
    void releaseClient(QString identifier);

private:
    struct Finger
    {
        QString client;
        QPointF globalPosition;
    };

    int clientIndex(const QString &identifier);
    void liftFingers(const QString &owner);
    void releaseModifiers(const QString &owner);
    void sendTouch(int touchId, Qt::TouchPointState state);

    QRect m_screenSharingRect;
    QPointer<QQuickWindow> m_targetTouchWindow;
    QStringList m_touchClients;
    QSet<QString> m_controlRights;
    // Remote fingers that are down in the target window, by touch id.
    QMap<int, Finger> m_fingers;
    QHash<QString, Qt::KeyboardModifiers> m_modifiers;
};
