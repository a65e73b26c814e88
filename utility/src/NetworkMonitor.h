#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

// Turns the health of a client session into texts for the user and a score from 0 (down) to 1
// (good). The session forwards its components' errors and warnings here; the rating runs on
// checkStatus from the broker state and the age of the last ping.
//
// It also holds the one text the windows show now (statusMessage), so that the main window and the
// share bar show the same and a text said while a window is hidden is there when it shows again:
// - a newer text replaces the one shown;
// - the user dismisses the text shown (dismissStatusMessage);
// - the rating's own text goes once a rating finds the connection good again;
// - any other text stays after its session has ended (a hub that went away is said on the page
//   the window returns to) until dismissed or until the next connection attempt starts;
// - a lasting warning (a received file that could not be saved) stays until the user dismisses
//   it: a newer text shows over it and it comes back when that one goes; several wait in turn,
//   the newest first.
class NetworkMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double connectionScore READ connectionScore WRITE setConnectionScore NOTIFY connectionScoreChanged)
    Q_PROPERTY(bool rabbitConnected READ rabbitConnected WRITE setRabbitConnected NOTIFY rabbitConnectedChanged)
    Q_PROPERTY(bool hostConnected READ hostConnected WRITE setHostConnected NOTIFY hostConnectedChanged)
    Q_PROPERTY(double rabbitPing READ rabbitPing WRITE setRabbitPing NOTIFY rabbitPingChanged)
    Q_PROPERTY(QString productName READ productName WRITE setProductName NOTIFY productNameChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    // Ping ages and the time a low score may last before the user is told.
    static constexpr qint64 unstablePingAge = 2000;
    static constexpr qint64 lostPingAge = 4000;
    static constexpr qint64 lowScoreGrace = 3000;
    // Lasting warnings waiting to be dismissed; beyond this the oldest goes.
    static constexpr int maxLastingWarnings = 50;

    explicit NetworkMonitor(QObject *parent = nullptr);

    double connectionScore() const { return m_connectionScore; }
    void setConnectionScore(double score);
    bool rabbitConnected() const { return m_rabbitConnected; }
    void setRabbitConnected(bool connected);
    bool hostConnected() const { return m_hostConnected; }
    void setHostConnected(bool connected);
    double rabbitPing() const { return m_rabbitPing; }
    void setRabbitPing(double ping);
    // The hub's product name from the feature exchange; empty before it.
    QString productName() const { return m_productName; }
    void setProductName(const QString &name);

    // RabbitManager::RabbitState value of the broker route.
    int brokerState() const { return m_brokerState; }
    void setBrokerState(int state);

    // The text to show now; empty while there is none.
    QString statusMessage() const { return m_statusMessage; }

    bool isMonitoring() const { return m_monitoring; }
    void stopMonitoring();

Q_SIGNALS:
    void connectionScoreChanged(double value);
    void rabbitConnectedChanged(bool value);
    void hostConnectedChanged(bool value);
    void rabbitPingChanged(double value);
    void productNameChanged(QString value);
    void statusMessageChanged(QString value);
    void networkStatusMessage(QString message);
    void networkStatusShortMessage(QString message);

public Q_SLOTS:
    void checkStatus();
    void connectionError(QString error);
    void connectionWarning(QString warning);
    // A warning the user must see whatever happens next: held until dismissed.
    void lastingWarning(QString warning);
    void dismissStatusMessage();
    // The user starts a new connection: what was said of the last one goes.
    void connectionAttemptStarted();
    // A ping came back: its age starts again from zero.
    void pingReceived();

private:
    enum class MessageKind { Passing, Rating };

    void sendDialogMessage();
    void showPassing(const QString &text, MessageKind kind);
    void clearPassing();
    void updateStatusMessage();

    double m_connectionScore = 0;
    bool m_rabbitConnected = false;
    bool m_hostConnected = false;
    double m_rabbitPing = 0;
    QString m_productName;
    int m_brokerState = 0;
    QElapsedTimer m_pingClock;
    QElapsedTimer m_lowScoreClock;
    bool m_messageSent = false;
    bool m_monitoring = true;
    // The newest text unless it is lasting; it shows over the lasting ones.
    QString m_passing;
    MessageKind m_passingKind = MessageKind::Passing;
    QStringList m_lasting;
    QString m_statusMessage;
};
