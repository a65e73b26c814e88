/*
 * Rates a client session from the broker link, the broker state and the age of the last ping, and
 * keeps the one status text to show. The setters and pingReceived store inputs; checkStatus, meant
 * to be called repeatedly because it compares elapsed times, turns them into a score and a short
 * text and calls sendDialogMessage once the score has stayed low long enough. Session texts and
 * rating texts meet in m_passing and m_lasting, from which updateStatusMessage picks.
 * m_messageSent ties both paths together: after a connectionError the rating adds no text of its
 * own until a score of 1.0 is reached.
 */
#include "NetworkMonitor.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"

#include <QtGlobal>

namespace {
// The address users are sent to when the service cannot be reached; a deployment value.
const QString supportAddressKey = QStringLiteral("supportEmailAddress");
const QString supportAddress = QStringLiteral("support@q7n.example");
}

NetworkMonitor::NetworkMonitor(QObject *parent)
    : QObject(parent)
{
}

void NetworkMonitor::setConnectionScore(double score)
{
    // The comparison is relative, so rounding in results such as 0.7 - 0.2 does not count as a
    // change.
    if (qFuzzyCompare(m_connectionScore, score))
        return;
    m_connectionScore = score;
    Q_EMIT connectionScoreChanged(m_connectionScore);
}

void NetworkMonitor::setRabbitConnected(bool connected)
{
    if (m_rabbitConnected == connected)
        return;
    m_rabbitConnected = connected;
    Q_EMIT rabbitConnectedChanged(m_rabbitConnected);
}

void NetworkMonitor::setHostConnected(bool connected)
{
    if (m_hostConnected == connected)
        return;
    m_hostConnected = connected;
    Q_EMIT hostConnectedChanged(m_hostConnected);
}

void NetworkMonitor::setRabbitPing(double ping)
{
    if (qFuzzyCompare(m_rabbitPing, ping))
        return;
    m_rabbitPing = ping;
    Q_EMIT rabbitPingChanged(m_rabbitPing);
}

void NetworkMonitor::setProductName(const QString &name)
{
    if (m_productName == name)
        return;
    m_productName = name;
    Q_EMIT productNameChanged(m_productName);
}

void NetworkMonitor::setBrokerState(int state)
{
    // No signal goes out: the value takes effect at the next checkStatus, where 0 and 1 count as
    // still connecting.
    m_brokerState = state;
}

void NetworkMonitor::stopMonitoring()
{
    // Nothing in this class turns monitoring back on. Errors and warnings passed in afterwards are
    // still shown, as they do not depend on the rating.
    m_monitoring = false;
}

void NetworkMonitor::pingReceived()
{
    // Until the first ping this clock is invalid, and both the rating and the dialog text then
    // leave the ping age out.
    m_pingClock.start();
}

void NetworkMonitor::connectionError(QString error)
{
    const QString text = tr("Unable to establish communication with the %1. Please confirm your network is stable "
                            "enough to use Orbicaster. (Service Error: %2)")
                             .arg(m_productName, error);
    // Counts as having told the user, so the rating does not replace this text with its own during
    // the same outage.
    m_messageSent = true;
    OCLOG_DEBUG("NetworkMonitor: Sending connectionError message");
    showPassing(text, MessageKind::Passing);
    Q_EMIT networkStatusMessage(text);
}

void NetworkMonitor::connectionWarning(QString warning)
{
    OCLOG_DEBUG("NetworkMonitor: Sending connectionWarning message");
    showPassing(warning, MessageKind::Passing);
    Q_EMIT networkStatusMessage(warning);
}

void NetworkMonitor::lastingWarning(QString warning)
{
    OCLOG_DEBUG("NetworkMonitor: Sending lasting warning message");
    if (!warning.trimmed().isEmpty()) {
        // Newer than any passing text, which it therefore replaces.
        m_passing.clear();
        // A repeated warning moves to the newest place instead of being held twice: A, B and then
        // A again leaves B, A.
        m_lasting.removeAll(warning);
        m_lasting.append(warning);
        while (m_lasting.size() > maxLastingWarnings)
            m_lasting.removeFirst();
        updateStatusMessage();
    }
    Q_EMIT networkStatusMessage(warning);
}

void NetworkMonitor::dismissStatusMessage()
{
    // With lasting warnings A and B and a passing text P, three calls remove P, B and A in that
    // order.
    if (!m_passing.isEmpty())
        m_passing.clear();
    else if (!m_lasting.isEmpty())
        m_lasting.removeLast();
    updateStatusMessage();
}

void NetworkMonitor::connectionAttemptStarted()
{
    clearPassing();
}

void NetworkMonitor::showPassing(const QString &text, MessageKind kind)
{
    // Nothing to read is nothing to show.
    if (text.trimmed().isEmpty())
        return;
    m_passing = text;
    // Stored anew with each text, so an error that replaces the rating's text is not removed when
    // the connection recovers.
    m_passingKind = kind;
    updateStatusMessage();
}

void NetworkMonitor::clearPassing()
{
    m_passing.clear();
    updateStatusMessage();
}

void NetworkMonitor::updateStatusMessage()
{
    const QString shown = !m_passing.isEmpty() ? m_passing : (m_lasting.isEmpty() ? QString() : m_lasting.last());
    if (shown == m_statusMessage)
        return;
    m_statusMessage = shown;
    Q_EMIT statusMessageChanged(m_statusMessage);
}

void NetworkMonitor::checkStatus()
{
    if (!m_monitoring)
        return;

    QString shortText;
    double score = 0;
    if (m_rabbitConnected) {
        score = 1.0;
        if (m_brokerState == 0 || m_brokerState == 1) {
            score = 0.7;
            shortText = tr("Network connecting...");
        }
    } else {
        shortText = tr("Network disconnected");
    }

    // A connected link in state 1 with a ping 2500 ms old scores 0.7 - 0.2 = 0.5, and the ping's
    // short text replaces the connecting one. In state 2 with a ping 4500 ms old it scores 1.0 -
    // 0.4 = 0.6. An age of exactly 2000 ms takes nothing off.
    if (m_pingClock.isValid()) {
        const qint64 age = m_pingClock.elapsed();
        setRabbitPing(double(age));
        if (age > lostPingAge) {
            score -= 0.4;
            shortText = tr("Host disconnected");
        } else if (age > unstablePingAge) {
            score -= 0.2;
            shortText = tr("Connection unstable");
        }
    }

    if (score != m_connectionScore)
        OCLOG_INFO("NetworkMonitor: Status {}: {}", score, shortText);
    // The exact comparison holds because 1.0 is assigned as a literal and any deduction lowers it.
    // A full score ends the outage: the next low one gets a new grace period and may raise a new
    // dialog.
    if (score == 1.0) {
        m_messageSent = false;
        m_lowScoreClock.invalidate();
        if (!m_passing.isEmpty() && m_passingKind == MessageKind::Rating)
            clearPassing();
    } else if (!m_lowScoreClock.isValid()) {
        // How long the connection has been poor decides when the user hears of it.
        m_lowScoreClock.start();
    }
    // Must come before the check below, which reads the stored score. The first low rating has
    // only just started the clock, so the user hears of it from a later call, more than 3000 ms
    // on.
    setConnectionScore(score);

    if (m_connectionScore < 1 && m_lowScoreClock.isValid() && m_lowScoreClock.elapsed() > lowScoreGrace)
        sendDialogMessage();

    Q_EMIT networkStatusShortMessage(shortText);
}

void NetworkMonitor::sendDialogMessage()
{
    if (m_messageSent)
        return;
    QString text;
    if (!m_rabbitConnected) {
        text = tr("Your connection has timed out. Please check that you are connected to the internet and try again. "
                  "If you are unable to connect, contact Q7N Support at %1. (Service Error: %2)")
                   .arg(settingValue(supportAddressKey, supportAddress).toString(), QStringLiteral("service disconnected"));
    } else if (m_pingClock.isValid() && m_pingClock.elapsed() >= lostPingAge) {
        text = tr("Communication with the %1 has failed. Please confirm your network is stable enough to use "
                  "Orbicaster. (Service Error: %2)")
                   .arg(m_productName, QStringLiteral("host timeout"));
    }
    // Empty while the link is up and no ping is overdue, for instance when still connecting.
    // m_messageSent then stays false, so a loss that follows can still be told.
    if (text.isEmpty())
        return;
    m_messageSent = true;
    OCLOG_DEBUG("NetworkMonitor: Sending dialog message");
    showPassing(text, MessageKind::Rating);
    Q_EMIT networkStatusMessage(text);
}
