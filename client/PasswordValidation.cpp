/*
 * Runs the password exchange: validate sends the current password and starts a single-shot timer,
 * and the hub's answer or the time-out ends the wait. The status is Connecting while an answer or
 * a new password is awaited, Connected once the hub accepts, and Closed after a time-out or a
 * disconnect. Two counters match answers to requests by their order, so that the refusal of a
 * password since replaced is not taken for a refusal of the new one.
 */
#include "PasswordValidation.h"

#include "ApplicationLogging.h"
#include "MessageEnvelope.h"
#include "NetworkConnection.h"

#include <QTimer>

#include <algorithm>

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
    // The requests still open carried a password older than this one. With two of them open, the
    // next two answers count as earlier, and only a third can concern the new password.
    m_unansweredEarlier = m_unanswered;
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
    // A repeated call starts the limit afresh, while the request before it stays counted as
    // unanswered.
    releaseReplyTimer();
    m_replyTimer = new QTimer(this);
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &QTimer::timeout, this, &PasswordValidation::onTimeout);
    m_replyTimer->start(replyTimeoutMs);
    ++m_unanswered;
    setConnectionStatus(ConnectionStatusType::Connecting);
    Q_EMIT sendMessage(QVariantMap {{MessageEnvelope::metaKey,
                                     QVariantMap {{QStringLiteral("password"), m_password},
                                                  {QStringLiteral("request"), QStringLiteral("validatePassword")}}}});
}

void PasswordValidation::onTimeout()
{
    // The counters stay as they are, since the answer may still come late.
    setConnectionStatus(ConnectionStatusType::Closed);
    Q_EMIT validateTimeout();
}

void PasswordValidation::noteAnswer()
{
    // Held at zero, because the hub can also ask for a password when no request is open.
    m_unanswered = std::max(0, m_unanswered - 1);
    m_unansweredEarlier = std::max(0, m_unansweredEarlier - 1);
}

void PasswordValidation::handleDisconnect()
{
    releaseReplyTimer();
    m_unanswered = 0;
    m_unansweredEarlier = 0;
    setConnectionStatus(ConnectionStatusType::Closed);
}

void PasswordValidation::handleMessage(QVariantMap msg)
{
    const QString request = NetworkConnection::metaRequest(msg);
    if (request == QLatin1String("requirePassword")) {
        // Read before noteAnswer lowers the counter; afterwards the last of the earlier answers
        // would look like a current one.
        const bool earlier = m_unansweredEarlier > 0;
        noteAnswer();
        if (earlier) {
            // The answer to the password given since is still to come, within its reply limit.
            OCLOG_DEBUG("{}: the hub asks for a password in answer to a request sent before it was given",
                        metaObject()->className());
            return;
        }
        // No time limit while the user types: the step waits for the next validate or the end.
        releaseReplyTimer();
        setConnectionStatus(ConnectionStatusType::Connecting);
        OCLOG_DEBUG("{}: the hub asks for a password", metaObject()->className());
        Q_EMIT passwordRequired();
    } else if (request == QLatin1String("validPassword")) {
        noteAnswer();
        releaseReplyTimer();
        setConnectionStatus(ConnectionStatusType::Connected);
    }
}

}
