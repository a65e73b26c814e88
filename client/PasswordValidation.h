#pragma once

#include "ConnectionStatusType.h"
#include "OrbicasterSignalingComponent.h"

#include <QString>

class QTimer;

namespace OCC {

// The password step of a session: asks the hub to admit this client with the current password
// and reports whether it did.
class PasswordValidation : public OrbicasterSignalingComponent
{
    Q_OBJECT
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(ConnectionStatusType::Value connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)

public:
    static constexpr int replyTimeoutMs = 2000;

    explicit PasswordValidation(QObject *parent = nullptr);

    QString password() const { return m_password; }
    void setPassword(const QString &password);
    ConnectionStatusType::Value connectionStatus() const { return m_connectionStatus; }

Q_SIGNALS:
    void passwordChanged(QString value);
    void connectionStatusChanged(ConnectionStatusType::Value value);
    void passwordRequired();
    void validateTimeout();

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void handleDisconnect() override;
    void validate();
    void onTimeout();

private:
    void setConnectionStatus(ConnectionStatusType::Value status);
    void releaseReplyTimer();
    void noteAnswer();

    QString m_password;
    ConnectionStatusType::Value m_connectionStatus = ConnectionStatusType::Closed;
    QTimer *m_replyTimer = nullptr;
    // Requests sent whose answer has not come yet, and how many of them carried an earlier
    // password. The hub answers in order, so the next answers are theirs: a request made again
    // after the reply limit, before the user typed the password, is still answered
    // "requirePassword" after the password went out, and that answer refuses nothing.
    int m_unanswered = 0;
    int m_unansweredEarlier = 0;
};

}
