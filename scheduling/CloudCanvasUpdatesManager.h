#pragma once

#include "CanvasAccessEntry.h"
#include "CloudCanvasSessionManager.h"
#include "RabbitConnection.h"
#include "UserRegistrationManager.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

// The cloud canvas client's message centre: sends the list, create, open and delete requests of
// its session manager to the cloud canvas service, feeds the service's lists to the session
// manager, and hands a canvas the service created or opened to the hub of the current session.
// The hub gets only answers to requests made through this manager, each answer once.
class CloudCanvasUpdatesManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CloudCanvasSessionManager *sessionManager READ sessionManager WRITE setSessionManager NOTIFY sessionManagerChanged)
    Q_PROPERTY(UserRegistrationManager *registrationManager READ registrationManager WRITE setRegistrationManager NOTIFY registrationManagerChanged)

public:
    explicit CloudCanvasUpdatesManager(QObject *parent = nullptr);
    ~CloudCanvasUpdatesManager() override;

    CloudCanvasSessionManager *sessionManager() const { return m_sessionManager; }
    void setSessionManager(CloudCanvasSessionManager *manager);
    UserRegistrationManager *registrationManager() const { return m_registrationManager; }
    void setRegistrationManager(UserRegistrationManager *manager);

    QSharedPointer<RabbitConnection> rabbitConnection() const { return m_rabbitConnection; }
    void setRabbitConnection(const QSharedPointer<RabbitConnection> &connection);
    // The address of the latest list request.
    QString currentEmail() const { return m_currentEmail; }
    // Create and open requests whose answer has not come yet.
    int pendingAnswers() const { return m_pending.size(); }

public Q_SLOTS:
    void rabbitConnectionCompleted();
    void startMessageHandling();
    void stopMessageHandling();
    void requestCanvasListForEmail(QString email);
    void requestUserCanvasNew(QString name);
    void requestUserCanvasOpen(QSharedPointer<CanvasAccessEntry> canvas);
    void requestUserCanvasRemove(QSharedPointer<CanvasAccessEntry> canvas);
    void requestOpenCanvas(QVariantMap msg);
    void requestNewCanvas(QVariantMap msg);
    void sendComponentMessage(QString request, QVariantMap msg);
    void handleMessage(QVariantMap msg);

Q_SIGNALS:
    void sessionManagerChanged(CloudCanvasSessionManager *value);
    void registrationManagerChanged(UserRegistrationManager *value);
    // A canvas went to the hub, as the map given to the session's data channel.
    void handedToHub(QVariantMap msg);

private:
    struct PendingAnswer
    {
        QString answer;
        QString email;
        QString canvasIdentifier;
    };

    void handleCanvasList(const QVariantMap &msg);
    // The request an answer belongs to, taken off the waiting list: the one for the canvas the
    // answer names, else the oldest of its kind. False when no request waits for it.
    bool takePending(const QString &answer, const QVariantMap &msg, PendingAnswer *taken);
    void handToHub(QVariantMap msg, const QString &request, const QString &email);
    // The address a canvas belongs to; the latest listed one for an entry that came in no list.
    QString addressOf(const CanvasAccessEntry &canvas) const;
    // The address a new canvas goes to: the first registered one.
    QString addressForNewCanvas() const;

    CloudCanvasSessionManager *m_sessionManager;
    UserRegistrationManager *m_registrationManager;
    QSharedPointer<RabbitConnection> m_rabbitConnection;
    QString m_currentEmail;
    QMetaObject::Connection m_receiving;
    QList<PendingAnswer> m_pending;
};
