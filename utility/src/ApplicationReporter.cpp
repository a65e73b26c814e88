/*
 * Posts JSON reports to a configured address one at a time and keeps on disk those that met a
 * network error or a refusal. A report moves to the object's own thread, is brought to a fixed set
 * of top-level keys and queued behind earlier saved ones; postNext() sends the first, and
 * handleReply() settles it and calls postNext() again. Network failures are saved under "network"
 * and read again at the next send, refused reports under "failed", which is not resent. A file's
 * claim lasts from queueing to its reply, so that reporters sharing the folder do not post it
 * twice.
 */
#include "ApplicationReporter.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "DefaultsAccess.h"
#include "GAnalytics.h"
#include "JsonHelpers.h"
#include "ServiceDefaults.h"
#include "TLCommon.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUuid>

namespace {

const QString networkKind = QStringLiteral("network");
const QString failedKind = QStringLiteral("failed");
// Matches finished files only; the temporary ".part" files of saveReportFile() stay out of
// resending and pruning.
const QString reportPattern = QStringLiteral("*.report");

QString key(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// Looked up anew for each report and each post, so the service can go off while reports are
// queued. An empty address means off.
QUrl reportAddress()
{
    return ServiceDefaults::url(ServiceDefaults::reportAddressKey, ServiceDefaults::reportAddress);
}

QString compactText(const QJsonObject &report)
{
    return QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
}

// Saved reports queued or on their way, across every reporter of the process: the shared one and
// those of the QML engines all resend from the same folder, and must not post one file twice.
QSet<QString> &claimedSavedReports()
{
    // Holds absolute file paths. There is no lock, so the reporters that use it have to live in
    // one thread.
    static QSet<QString> claimed;
    return claimed;
}

}

ApplicationReporter::ApplicationReporter(QObject *parent)
    : QObject(parent)
    , m_analytics(new GAnalytics(ServiceDefaults::text(ServiceDefaults::analyticsTrackingIdKey,
                                                       ServiceDefaults::analyticsTrackingId),
                                 this))
{
}

ApplicationReporter::~ApplicationReporter()
{
    // abort() emits finished() before it returns; without the disconnect, handleReply() would run
    // on an object being destroyed and start the next post.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    // Lets another reporter resend the files this one had queued; they are still on disk.
    releaseClaims();
}

QSharedPointer<ApplicationReporter> ApplicationReporter::sharedInstance()
{
    // Kept until exit and never destroyed: at static destruction the application object, and
    // with it the event dispatcher the network manager needs, is already gone.
    static QSharedPointer<ApplicationReporter> reporter = [] {
        // The analytics object is a child, so it moves to the other thread together with the
        // reporter.
        auto *created = new ApplicationReporter;
        // The first report may come from any thread (an assertion, say); replies and timers need
        // the thread with the event loop.
        if (QCoreApplication *application = QCoreApplication::instance())
            created->moveToThread(application->thread());
        // The deleter only posts a deletion event. At exit no event loop is left to handle it,
        // which is how the object outlives static destruction.
        return QSharedPointer<ApplicationReporter>(created, &QObject::deleteLater);
    }();
    return reporter;
}

void ApplicationReporter::sendShared(const QVariantMap &report)
{
    sharedInstance()->send(report);
}

void ApplicationReporter::sendDiagnostics(const QVariantMap &details)
{
    // The four inserts below replace entries of the same name in the caller's details.
    QVariantMap info = details;
    info.insert(key("version"), QCoreApplication::applicationVersion());
    info.insert(key("os"), QSysInfo::prettyProductName());
    info.insert(key("app"), QCoreApplication::applicationName());
    info.insert(key("git"), ApplicationSettingsManager::instance()->gitVersion());

    QVariantMap report {{key("activity"), key("diagnostics")}, {key("info"), info}};
    // Type and note are wanted at the top level as well as in "info". Other details stay in "info"
    // alone: the "method" of an assert report is found only there.
    for (const QString &copied : {key("type"), key("note")}) {
        if (details.contains(copied))
            report.insert(copied, details.value(copied));
    }
    sendShared(report);
}

void ApplicationReporter::send(const QVariantMap &report)
{
    sendReport(QJsonObject::fromVariantMap(report));
}

void ApplicationReporter::sendReport(QJsonObject report)
{
    // The queue, the reply and the network manager are used on the reporter's thread only, so a
    // call from elsewhere posts a copy of the report and returns. With this as context, the posted
    // call is discarded if the reporter is destroyed first.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, report] { sendReport(report); }, Qt::QueuedConnection);
        return;
    }

    // Folding must come before completing: completeReport() adds an "info" object, after which
    // unknown keys would be dropped instead of moved into it.
    report = foldUnknownKeys(report);
    completeReport(report);

    if (reportAddress().isEmpty()) {
        OCLOG_DEBUG("Report service off, report not sent: {}", compactText(report));
    } else {
        // Saved reports are queued before the new one, so older reports go out first.
        resendSavedReports();
        OCLOG_DEBUG("Sending report for device: {}", report.value(key("device")).toVariant().toString());
        m_outgoing.append({report, QString()});
        postNext();
        // Called after postNext(), so a report going straight from the queue into flight is
        // counted once.
        updatePendingReports();
    }

    // Analytics does not depend on the report address: the event goes out with the report service
    // off too.
    if (report.contains(key("activity")))
        m_analytics->sendEvent(report.value(key("activity")).toVariant().toString(), TLCommon::hostName());
}

void ApplicationReporter::sendGEvent(const QString &category, const QString &action, const QString &label,
                                     const QVariant &value, const QVariantMap &customValues)
{
    m_analytics->sendEvent(category, action, label, value, customValues);
}

void ApplicationReporter::sendGScreenView(const QString &screenName, const QVariantMap &customValues)
{
    m_analytics->sendScreenView(screenName, customValues);
}

GAnalytics *ApplicationReporter::analytics() const
{
    return m_analytics;
}

int ApplicationReporter::pendingReports() const
{
    return m_pendingReports;
}

const QStringList &ApplicationReporter::reportKeys()
{
    static const QStringList keys {key("activity"), key("date"),     key("feature"), key("info"), key("note"),
                                   key("type"),     key("platform"), key("session"), key("device")};
    return keys;
}

QDir ApplicationReporter::savedReportsDirectory(const QString &kind)
{
    return ApplicationSettingsManager::instance()->dataDirectory(QStringLiteral("reports/") + kind);
}

// Moves unknown top-level keys into "info", unless the caller supplied an "info", in which case
// they are dropped. For example {"type": "x", "speed": 3} becomes {"type": "x", "info": {"speed":
// 3}}, while {"speed": 3, "info": {}} becomes {"info": {}}.
QJsonObject ApplicationReporter::foldUnknownKeys(const QJsonObject &report)
{
    // Built anew from the entries rather than removed by name: Qt 5 looks keys with a NUL
    // character up wrongly, so remove() could leave such a key at the top level.
    const bool callerInfo = report.contains(key("info"));
    QJsonObject folded;
    QJsonObject info;
    for (auto it = report.constBegin(); it != report.constEnd(); ++it) {
        if (reportKeys().contains(it.key()))
            folded.insert(it.key(), it.value());
        else if (!callerInfo)
            info.insert(it.key(), it.value());
    }
    if (!callerInfo)
        folded.insert(key("info"), info);
    return folded;
}

// Only a JSON object whose "success" is the boolean false counts as refused. An empty body, an
// HTML page, a missing "success" or the string "false" all count as delivered. The message is left
// untouched unless the report was refused.
ApplicationReporter::ReplyVerdict ApplicationReporter::replyVerdict(const QByteArray &body, QString *message)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue success = document.object().value(key("success"));
    if (!document.isObject() || !success.isBool() || success.toBool())
        return ReplyVerdict::Delivered;
    if (message)
        *message = document.object().value(key("message")).toVariant().toString();
    return ReplyVerdict::Refused;
}

// Both output pointers may be null. The report is written only on success, the error only on
// failure.
bool ApplicationReporter::readSavedReport(const QString &path, QJsonObject *report, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object");
        return false;
    }
    if (report)
        *report = document.object();
    return true;
}

void ApplicationReporter::completeReport(QJsonObject &report) const
{
    // Keeps a value the caller gave, even an empty one, and adds only missing keys.
    const auto fill = [&report](const char *name, const QString &value) {
        if (!report.contains(key(name)))
            report.insert(key(name), value);
    };
    QString device = QHostInfo::localHostName();
    device.remove(QStringLiteral(".lan"));
    device.remove(QStringLiteral(".local"));
    fill("device", device);
    fill("platform", DefaultsAccess().getSystemDefaultUsername());
    fill("feature", QCoreApplication::applicationVersion());
    // Qt's text form of a UTC time ends in " GMT".
    fill("date", QDateTime::currentDateTimeUtc().toString(Qt::TextDate));
    fill("note", QSysInfo::prettyProductName());

    // Unlike the keys above, these two replace the caller's values. An "info" that is not an
    // object reads as an empty one and is replaced.
    QJsonObject info = report.value(key("info")).toObject();
    info.insert(key("ip"), TLCommon::ipAddress());
    info.insert(key("deviceIdentifier"), TLCommon::hostName());
    report.insert(key("info"), info);
}

void ApplicationReporter::resendSavedReports()
{
    const QDir folder = savedReportsDirectory(networkKind);
    // Pruned before listing, so that reports past the age limit are not queued.
    pruneSavedReports(folder);
    // Saved names start with the time, so this is oldest first.
    const QStringList names = folder.entryList({reportPattern}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder.absoluteFilePath(name);
        // Already queued or in flight, here or in another reporter; each send lists the whole
        // folder again.
        if (claimedSavedReports().contains(path))
            continue;
        OCLOG_DEBUG("Reading activity report here: {}", name);
        QJsonObject report;
        QString error;
        if (!readSavedReport(path, &report, &error)) {
            OCLOG_WARN("Dropping unreadable activity report {}: {}", path, error);
            // Left in place, the file would fail again at each later send.
            removeSavedReport(path);
            continue;
        }
        claimedSavedReports().insert(path);
        m_outgoing.append({report, path});
    }
}

void ApplicationReporter::postNext()
{
    // One post at a time: a set m_reply means that handleReply() will call again when it finishes.
    if (m_reply || m_outgoing.isEmpty())
        return;

    const QUrl address = reportAddress();
    if (address.isEmpty()) {
        // Switched off after these were queued: the saved ones stay on disk for a later run.
        OCLOG_DEBUG("Report service off, {} queued reports not sent", m_outgoing.size());
        // Has to precede clear(), since it finds the claimed paths in m_outgoing.
        releaseClaims();
        m_outgoing.clear();
        return;
    }

    // Kept until the reply arrives, as handleReply() needs the report for saving and the path for
    // removing its file.
    m_inFlight = m_outgoing.takeFirst();
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A stalled transfer is aborted and finishes with an error, so the report takes the
    // network-error path and the queue moves on.
    request.setTransferTimeout(postTimeout);
    // The reporting service reads its form field "data" however the content type is labelled.
    QNetworkReply *reply = network()->post(request, "data=" + QJsonDocument(m_inFlight.report).toJson(QJsonDocument::Compact));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleReply(reply); });
}

void ApplicationReporter::handleReply(QNetworkReply *reply)
{
    // The reply is still emitting finished(), so it must not be deleted directly here.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    // Copied and cleared before postNext() fills m_inFlight with the following report.
    const Outgoing sent = m_inFlight;
    m_inFlight = {};
    // Released on failure too, so that a later send can pick the file up again. For a new report
    // the path is empty and nothing is removed.
    claimedSavedReports().remove(sent.savedPath);

    // Qt reports HTTP status codes of 400 and above as errors as well, so those answers also leave
    // the report for another try.
    if (reply->error() != QNetworkReply::NoError) {
        OCLOG_INFO("Network error submitting report, will try again later: {}", reply->errorString());
        // A resent report is still in its file.
        if (sent.savedPath.isEmpty())
            saveReport(sent.report, networkKind);
    } else {
        QString message;
        if (replyVerdict(reply->readAll(), &message) == ReplyVerdict::Refused) {
            OCLOG_WARN("Failed to load json report: {}", message);
            // A refused resend is copied to "failed" and then removed from "network" below, which
            // ends its retries.
            saveReport(sent.report, failedKind);
        }
        if (!sent.savedPath.isEmpty())
            removeSavedReport(sent.savedPath);
    }

    // Goes on after a failure too. This cannot loop on the same report, because the folder is read
    // again only by the next send.
    postNext();
    updatePendingReports();
}

QString ApplicationReporter::saveReport(const QJsonObject &report, const QString &kind)
{
    const QDir folder = savedReportsDirectory(kind);
    const QString path = saveReportFile(report, folder, QDateTime::currentDateTimeUtc());
    if (path.isEmpty())
        return {};
    OCLOG_WARN("Saving activity report here: {}", path);
    // Pruned after saving, so the new file is counted; the oldest files go first.
    pruneSavedReports(folder);
    return path;
}

QString ApplicationReporter::saveReportFile(const QJsonObject &report, const QDir &folder, const QDateTime &time)
{
    // Written whole under a name no listing picks up, then renamed: a rename never replaces a
    // file, so two reports of the same millisecond both stay, and no reader sees half a report.
    const QString partPath =
        folder.absoluteFilePath(QStringLiteral(".saving-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
    if (!writeJsonFile(partPath, QJsonDocument(report))) {
        OCLOG_WARN("Unable to save activity report in {}", folder.absolutePath());
        return {};
    }
    // The time first, so that the names sort oldest first; no ":", which some file systems refuse.
    const QString stamp = time.toUTC().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss.zzz"));
    // The first report of a millisecond gets "<stamp>.report", the next "<stamp>_1.report", and so
    // on up to "_999".
    for (int copy = 0; copy < 1000; ++copy) {
        const QString name = copy == 0 ? stamp + QStringLiteral(".report")
                                       : QStringLiteral("%1_%2.report").arg(stamp).arg(copy);
        const QString path = folder.absoluteFilePath(name);
        // The rename can still fail after the check if another writer takes the name in between;
        // the loop then tries the next one.
        if (!QFile::exists(path) && QFile::rename(partPath, path))
            return path;
    }
    OCLOG_WARN("Unable to save activity report in {}: no free name", folder.absolutePath());
    // Pruning does not match ".part" files, so a leftover would stay in the folder for good.
    QFile::remove(partPath);
    return {};
}

void ApplicationReporter::removeSavedReport(const QString &path)
{
    // Another reporter may have pruned it meanwhile.
    if (!QFile::remove(path) && QFile::exists(path))
        OCLOG_ERROR("Unable to remove failed network report {}", path);
}

// Removes reports that are too old, then the oldest beyond the count limit; age is the file's
// modification time, not the time in its name. With a limit of, say, 3 and five files, one of them
// too old, the first goes for its age and the second as excess, and the loop stops with three
// left.
void ApplicationReporter::pruneSavedReports(const QDir &folder)
{
    // QDir::Time lists the newest first, so it is reversed. The break below relies on this order:
    // once a file is young enough and the count fits, the later ones are no older.
    const QFileInfoList files = folder.entryInfoList({reportPattern}, QDir::Files, QDir::Time | QDir::Reversed);
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-maxSavedReportAgeDays);
    int remaining = files.size();
    int removedOld = 0;
    int removedExcess = 0;
    for (const QFileInfo &file : files) {
        const bool old = file.lastModified() < oldest;
        if (!old && remaining <= maxSavedReports)
            break;
        if (!QFile::remove(file.absoluteFilePath())) {
            OCLOG_ERROR("Unable to remove old activity report {}", file.absoluteFilePath());
            // A file that could not be removed still counts in remaining, so a newer one may be
            // removed in its place.
            continue;
        }
        --remaining;
        ++(old ? removedOld : removedExcess);
    }
    if (removedOld + removedExcess > 0)
        OCLOG_INFO("Removed {} saved activity reports from {}: {} older than {} days, {} beyond the newest {}",
                   removedOld + removedExcess, folder.absolutePath(), removedOld, maxSavedReportAgeDays,
                   removedExcess, maxSavedReports);
}

// Must be called on the reporter's thread, since the manager is created as its child; sendReport()
// sees to that.
QNetworkAccessManager *ApplicationReporter::network()
{
    // Made at the first post: with the service off (the default) no manager is ever needed.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

void ApplicationReporter::updatePendingReports()
{
    // The report in flight has left m_outgoing, so it is added separately.
    const int pending = m_outgoing.size() + (m_reply ? 1 : 0);
    if (pending == m_pendingReports)
        return;
    m_pendingReports = pending;
    Q_EMIT pendingReportsChanged();
}

void ApplicationReporter::releaseClaims()
{
    // Harmless with nothing in flight or for a report without a file: the path is then empty and
    // is not in the set.
    claimedSavedReports().remove(m_inFlight.savedPath);
    for (const Outgoing &outgoing : qAsConst(m_outgoing))
        claimedSavedReports().remove(outgoing.savedPath);
}
