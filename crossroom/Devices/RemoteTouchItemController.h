#pragma once

#include <QColor>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QString>

class QTimer;
class RemoteTouch;
class RemoteTouchManager;

// Shows a round marker with the person's name where each laptop touches the hub, inside the
// container item QML hands over, and aims the remote touch manager at that item's window. A
// client keeps its colour for as long as the hub holds it. A marker goes with its end touch, after
// markerTimeoutMs without any touch of its client (an end can be lost), or when its client leaves.
class RemoteTouchItemController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *containerItem READ containerItem WRITE setContainerItem NOTIFY containerItemChanged)
    Q_PROPERTY(int markerTimeoutMs READ markerTimeoutMs WRITE setMarkerTimeoutMs NOTIFY markerTimeoutMsChanged)

public:
    static constexpr const char *markerUrl = "qrc:/crossroom/Devices/RemoteTouchItem.qml";

    // Follows the hub role's remote touch manager (made with the role when there is none yet).
    explicit RemoteTouchItemController(QObject *parent = nullptr);
    // For a manager of the caller's.
    RemoteTouchItemController(RemoteTouchManager *manager, QObject *parent = nullptr);
    ~RemoteTouchItemController() override;

    QQuickItem *containerItem() const { return m_containerItem.data(); }
    void setContainerItem(QQuickItem *item);
    int markerTimeoutMs() const { return m_markerTimeoutMs; }
    void setMarkerTimeoutMs(int value);

    // The marker shown now for a client, or null.
    QQuickItem *marker(const QString &clientIdentifier) const { return m_touchItems.value(clientIdentifier).data(); }
    QColor clientColor(const QString &clientIdentifier) const { return m_clientColors.value(clientIdentifier); }
    int colourCount() const { return m_clientColors.size(); }

Q_SIGNALS:
    void containerItemChanged();
    void markerTimeoutMsChanged();

public Q_SLOTS:
    void RemoteTouchEvent(RemoteTouch *touch);
    void removeClient(QString clientIdentifier);

private:
    void addRemoteTouchItem(const QString &clientIdentifier, const QString &userName);
    void moveRemoteTouchItem(QPointF globalPosition, const QString &clientIdentifier);
    void removeRemoteTouchItem(const QString &clientIdentifier);
    void aimManager();
    void restartTimeout(const QString &clientIdentifier);

    QPointer<RemoteTouchManager> m_manager;
    QPointer<QQuickItem> m_containerItem;
    QMetaObject::Connection m_windowConnection;
    QMap<QString, QPointer<QQuickItem>> m_touchItems;
    QMap<QString, QColor> m_clientColors;
    QHash<QString, QTimer *> m_timeouts;
    int m_markerTimeoutMs = 5000;
};
