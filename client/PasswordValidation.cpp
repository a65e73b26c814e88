#include "PasswordValidation.h"

#include "ApplicationLogging.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"

#include <QTimer>

namespace OCC {

PasswordValidation::PasswordValidation(QObject *parent)
    : OrbicasterSignalingComponent(parent)
{
}

void PasswordValidation::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    Q_EMIT passwordChanged(m_password);
}

void PasswordValidation::setConnectionStatus(ConnectionStatusType::Value status)
{
    if (m_connectionStatus == status)
        return;
    m_connectionStatus = status;
    Q_EMIT connectionStatusChanged(m_connectionStatus);
}

void PasswordValidation::releaseReplyTimer()
{
    if (!m_replyTimer)
        return;
    m_replyTimer->stop();
    m_replyTimer->deleteLater();
    m_replyTimer = nullptr;
}

void PasswordValidation::validate()
{
    releaseReplyTimer();
    m_replyTimer = new QTimer(this);
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &QTimer::timeout, this, &PasswordValidation::onTimeout);
    m_replyTimer->start(replyTimeoutMs);
    setConnectionStatus(ConnectionStatusType::Connecting);
    Q_EMIT sendMessage(QVariantMap {{MessageEnvelope::metaKey,
                                     QVariantMap {{QStringLiteral("password"), m_password},
                                                  {QStringLiteral("request"), QStringLiteral("validatePassword")}}}});
}

void PasswordValidation::onTimeout()
{
    setConnectionStatus(ConnectionStatusType::Closed);
    Q_EMIT validateTimeout();
}

void PasswordValidation::handleDisconnect()
{
    releaseReplyTimer();
    setConnectionStatus(ConnectionStatusType::Closed);
}

void PasswordValidation::handleMessage(QVariantMap msg)
{
    const QString request = NetworkConnection::metaRequest(msg);
    if (request == QLatin1String("requirePassword")) {
        // No time limit while the user types: the step waits for the next validate or the end.
        releaseReplyTimer();
        setConnectionStatus(ConnectionStatusType::Connecting);
        OCLOG_DEBUG("{}: the hub asks for a password", metaObject()->className());
        Q_EMIT passwordRequired();
    } else if (request == QLatin1String("validPassword")) {
        releaseReplyTimer();
        setConnectionStatus(ConnectionStatusType::Connected);
    }
}

}
