#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class GAnalytics;
class QNetworkAccessManager;
class QNetworkReply;

// Activity and diagnostics reports for the reporting service at the setting
// "reportServiceAddress": a flat JSON object of known keys with everything else folded under
// "info", completed with the device's name, user, version, time and operating system, and posted
// as JSON. A report that does not reach the service waits in "reports/network" below the data
// folder and goes out, ahead of the next report, before it is deleted; one the service refuses is
// kept in "reports/failed" for inspection. Both folders are bounded in count and age. Reports
// that name an activity are mirrored as analytics events. An empty address switches reports off:
// they are then only logged.
//
// Native code shares one instance; every QML engine gets one of its own. Reports go out one at a
// time, in the order they were sent.
class ApplicationReporter : public QObject
{
    Q_OBJECT
    // Reports queued or on their way to the service.
    Q_PROPERTY(int pendingReports READ pendingReports NOTIFY pendingReportsChanged)

public:
    static constexpr int maxSavedReports = 100;
    static constexpr int maxSavedReportAgeDays = 30;
    // A post that hangs would hold every later report; after this long it counts as a network error.
    static constexpr int postTimeout = 30000;

    Q_INVOKABLE explicit ApplicationReporter(QObject *parent = nullptr);
    ~ApplicationReporter() override;

    static QSharedPointer<ApplicationReporter> sharedInstance();
    // Safe from any thread: the report is handed to the shared instance's thread.
    static void sendShared(const QVariantMap &report);
    static void sendDiagnostics(const QVariantMap &details);

    Q_INVOKABLE void send(const QVariantMap &report);
    void sendReport(QJsonObject report);

    Q_INVOKABLE void sendGEvent(const QString &category, const QString &action, const QString &label = QString(),
                                const QVariant &value = QVariant(), const QVariantMap &customValues = QVariantMap());
    Q_INVOKABLE void sendGScreenView(const QString &screenName, const QVariantMap &customValues = QVariantMap());

    GAnalytics *analytics() const;
    int pendingReports() const;

    // The top-level keys a report keeps.
    static const QStringList &reportKeys();
    // "network" or "failed" inside "reports" below the data folder, made when missing.
    static QDir savedReportsDirectory(const QString &kind);

    // The steps that read what comes from outside: a caller's report, the service's reply and a
    // saved file (which anyone may have edited).

    // Keys outside reportKeys move into "info"; when the caller gave an "info" of its own they
    // are dropped instead.
    static QJsonObject foldUnknownKeys(const QJsonObject &report);
    enum class ReplyVerdict { Delivered, Refused };
    // Refused only when the body is a JSON object whose "success" is false; message is then its
    // "message".
    static ReplyVerdict replyVerdict(const QByteArray &body, QString *message);
    // False, with the reason in error, when the file is no JSON object.
    static bool readSavedReport(const QString &path, QJsonObject *report, QString *error);
    // Writes the report into folder under a name made of the time, one that no other file has;
    // returns its path, or an empty text when it cannot be written.
    static QString saveReportFile(const QJsonObject &report, const QDir &folder, const QDateTime &time);

Q_SIGNALS:
    void pendingReportsChanged();

private:
    struct Outgoing
    {
        QJsonObject report;
        // The saved file a resent report came from; empty for a new one.
        QString savedPath;
    };

    void completeReport(QJsonObject &report) const;
    void resendSavedReports();
    void postNext();
    void handleReply(QNetworkReply *reply);
    QString saveReport(const QJsonObject &report, const QString &kind);
    static void removeSavedReport(const QString &path);
    static void pruneSavedReports(const QDir &folder);
    QNetworkAccessManager *network();
    void updatePendingReports();
    void releaseClaims();

    QNetworkAccessManager *m_network = nullptr;
    GAnalytics *m_analytics = nullptr;
    QList<Outgoing> m_outgoing;
    Outgoing m_inFlight;
    QPointer<QNetworkReply> m_reply;
    int m_pendingReports = 0;
};
