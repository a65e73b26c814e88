/*
 * Runs ApplicationReporter through Qt Test and judges it from outside: by the requests a fake HTTP
 * server received, the report files left on disk and the captured log lines. init() starts a new
 * server, points the address settings at it and empties the reports folder, so it has to run
 * before a test builds its reporter. A typical test then queues server answers or writes saved
 * files, sends a report, waits until the reporter has nothing pending and compares the traces.
 * Settings, log and data folder are shared by the whole process, and diagnostics() also uses the
 * reporter's shared instance, which outlives a single test.
 */
#include "ApplicationReporter.h"
#include "ApplicationSettingsManager.h"
#include "CapturedLog.h"
#include "DefaultsAccess.h"
#include "FakeHttpServer.h"
#include "GAnalytics.h"
#include "ServiceDefaults.h"
#include "TLCommon.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QThread>
#include <QtTest>

#include <memory>

// The reporter against a loopback fake of the reporting service, with its saved reports in the
// test's own data folder.

namespace {

// The two kinds of saved report, used as the argument of savedReportsDirectory(). Reports under
// "network" could not be delivered and are tried again by a later send; those under "failed" were
// answered by the service with success false.
const QString network = QStringLiteral("network");
const QString failed = QStringLiteral("failed");

// The settings object is a singleton, so a value set here outlasts the test. init() rewrites both
// service addresses, which is what undoes the changes made by serviceOff() and
// activityBecomesAnalyticsEvent().
void setSetting(const QString &key, const QVariant &value)
{
    ApplicationSettingsManager::instance()->setValue(key, value);
}

// The reporter itself names the folder, so the tests hold no path of their own. writeSaved() needs
// the folder to exist even after init() removed the tree, because QFile creates no directories.
QDir savedFolder(const QString &kind)
{
    return ApplicationReporter::savedReportsDirectory(kind);
}

// Sorted by name. Names start with a timestamp from year to millisecond, so name order is time
// order and last() is the newest report.
QStringList savedNames(const QString &kind)
{
    return savedFolder(kind).entryList({QStringLiteral("*.report")}, QDir::Files, QDir::Name);
}

// A file that can't be opened, broken JSON and JSON that is no object all give an empty object, so
// a comparison with a filled one fails instead of crashing.
QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A saved file, optionally made to look older than it is.
void writeSaved(const QString &kind, const QString &name, const QByteArray &content,
                const QDateTime &modified = QDateTime())
{
    // A failing check in this helper marks the test as failed but returns only from the helper;
    // the calling test goes on.
    QFile file(savedFolder(kind).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Written out first: a write at closing would make the file new again.
    QVERIFY(file.flush());
    // The reporter judges age by modification time, not by the date in the name:
    // savedFoldersAreBounded() keeps files named 2024-01-01 because their file time is recent.
    // Without a given time the file counts as new.
    if (modified.isValid())
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Holds only "activity" and "info", without device, date or the other keys the reporter fills in,
// so a resend that completed the report again would show as a difference. The JSON is indented, so
// a file rewritten in compact form would differ in its bytes.
QByteArray savedReport(const QString &activity)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("activity"), activity},
                                      {QStringLiteral("info"), QJsonObject {{QStringLiteral("saved"), true}}}})
        .toJson();
}

// A report as the reporting service reads it: the bytes after "data=", as JSON. Anything else
// reads as no report.
QJsonObject postedReport(const FakeHttpServer::Request &request)
{
    // The 5 in mid(5) below is the length of "data=". The rest is parsed as it came, without
    // percent-decoding, because the reporter sends raw JSON and not an encoded form.
    if (!request.body.startsWith("data="))
        return {};
    return QJsonDocument::fromJson(request.body.mid(5)).object();
}

// Keeps one entry per request, in order of arrival. A request without a readable report adds an
// empty string, so it can't vanish from a comparison.
QStringList activities(const QList<FakeHttpServer::Request> &requests)
{
    QStringList values;
    for (const auto &request : requests)
        values.append(postedReport(request).value(QStringLiteral("activity")).toString());
    return values;
}

// Reports and analytics events go to the same server under different paths. The whole target is
// compared, so a request with a query string would not match.
QList<FakeHttpServer::Request> requestsTo(const FakeHttpServer &server, const QByteArray &target)
{
    QList<FakeHttpServer::Request> found;
    for (const auto &request : server.requests()) {
        if (request.target == target)
            found.append(request);
    }
    return found;
}

}

// Qt Test calls the private slots by name: a slot ending in _data supplies the rows for the slot
// without that ending, and init() and cleanup() run around each row, not just around each
// function.
class TestApplicationReporter : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> m_server;
    // Attached once for the whole run and cleared in init(), so a log check sees only lines
    // written since the current row began.
    std::shared_ptr<CapturedLog> m_log;

    // send() returns before the answer is there, so this runs the event loop until the count of
    // pending reports is 0. That count includes saved reports being resent, up to 100 posts one
    // after another in savedFoldersAreBounded(), hence the long limit of 30 seconds.
    void sendAndSettle(ApplicationReporter &reporter, const QVariantMap &report)
    {
        reporter.send(report);
        QTRY_COMPARE_WITH_TIMEOUT(reporter.pendingReports(), 0, 30000);
    }

private Q_SLOTS:
    // The git version set here comes back as "git" in the info that diagnostics() expects.
    void initTestCase()
    {
        m_log = CapturedLog::attach();
        ApplicationSettingsManager::instance()->setGitVersion(QStringLiteral("0badc0de"));
    }

    void init()
    {
        // Made anew for each row, so requests, queued answers and a refused or held state don't
        // carry over. The address settings must follow, as they are built from this server's URL.
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        m_server->setDefaultResponse({200, R"({"success": true})"});
        setSetting(ServiceDefaults::reportAddressKey, m_server->url(QStringLiteral("/report")).toString());
        // With analytics off, a report with an activity causes no second request, so tests may
        // count requests() directly.
        setSetting(ServiceDefaults::analyticsAddressKey, QString());
        // A report left by an earlier row would be sent before the new one and upset both the
        // request counts and the order of answers.
        QVERIFY(ApplicationSettingsManager::instance()->dataDirectory(QStringLiteral("reports")).removeRecursively());
        m_log->clear();
    }

    // Runs after the test function has returned, so a reporter local to the test is already gone
    // when the server closes.
    void cleanup() { m_server.reset(); }

    void reportBody_data()
    {
        QTest::addColumn<QVariantMap>("report");
        QTest::addColumn<QJsonObject>("info"); // without "ip" and "deviceIdentifier"
        QTest::addColumn<QJsonObject>("kept"); // caller's values that stay at the top

        // "color" and "size" are not among reportKeys(). They may not appear at the top level, so
        // the reporter moves them into an "info" of its own making.
        QTest::newRow("unknown keys fold into info")
            << QVariantMap {{"activity", "x"}, {"color", "red"}, {"size", 3}}
            << QJsonObject {{"color", "red"}, {"size", 3}} << QJsonObject {{"activity", "x"}};
        QTest::newRow("caller's info kept, other unknown keys dropped")
            << QVariantMap {{"info", QVariantMap {{"a", 1}}}, {"color", "red"}} << QJsonObject {{"a", 1}}
            << QJsonObject {};
        // "text" can't serve as an object, so the posted info holds just the two added keys.
        // "color" is still dropped: the caller's "info" rules out folding even when it is
        // unusable.
        QTest::newRow("caller's info that is no object")
            << QVariantMap {{"info", "text"}, {"color", "red"}} << QJsonObject {} << QJsonObject {};
        QTest::newRow("caller's device, date and the other known keys kept")
            << QVariantMap {{"device", "my-laptop"}, {"date", "yesterday"}, {"type", "t"},    {"feature", "f"},
                            {"note", "n"},           {"platform", "p"},    {"session", "s1"}}
            << QJsonObject {}
            << QJsonObject {{"device", "my-laptop"}, {"date", "yesterday"}, {"type", "t"},   {"feature", "f"},
                            {"note", "n"},           {"platform", "p"},     {"session", "s1"}};
        // A report without any content is still posted, made up entirely of filled-in values.
        QTest::newRow("empty") << QVariantMap {} << QJsonObject {} << QJsonObject {};
    }

    void reportBody()
    {
        QFETCH(QVariantMap, report);
        QFETCH(QJsonObject, info);
        QFETCH(QJsonObject, kept);

        // The reporter is built after init() has set the address and lives only for this row.
        ApplicationReporter reporter;
        sendAndSettle(reporter, report);
        QCOMPARE(m_server->requests().size(), 1);
        const FakeHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/report"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // The body is "data=" and the report as compact JSON, under the JSON content type.
        QVERIFY2(request.body.startsWith("data={"), request.body.constData());
        // Compact JSON escapes line breaks inside strings, so a raw newline in the body would mean
        // the indented format.
        QVERIFY2(!request.body.contains('\n'), request.body.constData());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body.mid(5), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + ": " + request.body));
        const QJsonObject posted = document.object();

        // Nothing outside the known keys may reach the top level, so a key that was dropped or
        // folded must not show up here as well.
        for (const QString &key : posted.keys())
            QVERIFY2(ApplicationReporter::reportKeys().contains(key), qPrintable(key));
        for (const QString &key : kept.keys())
            QCOMPARE(posted.value(key), kept.value(key));

        // Repeats the shortening expected of the reporter: a host called "studio.local" is
        // reported as "studio".
        QString host = QHostInfo::localHostName();
        host.remove(QStringLiteral(".lan"));
        host.remove(QStringLiteral(".local"));
        const QJsonObject filled {{"device", host},
                                  {"platform", DefaultsAccess().getSystemDefaultUsername()},
                                  {"feature", "3.0.27"},
                                  {"note", QSysInfo::prettyProductName()}};
        // The filled-in values apply only where the caller gave none. A row that lists "device" in
        // kept has been checked above, and comparing it with the host name here would fail.
        for (const QString &key : filled.keys()) {
            if (!kept.contains(key))
                QCOMPARE(posted.value(key), filled.value(key));
        }
        // The date is checked by form and nearness, since its exact value can't be known. It has
        // to parse as Qt's text format ending in GMT and lie within 600 seconds of now, in either
        // direction.
        if (!kept.contains(QStringLiteral("date"))) {
            const QString date = posted.value(QStringLiteral("date")).toString();
            QVERIFY2(date.endsWith(QLatin1String(" GMT")), qPrintable(date));
            const QDateTime parsed = QDateTime::fromString(date, Qt::TextDate);
            QVERIFY2(parsed.isValid(), qPrintable(date));
            QVERIFY2(qAbs(parsed.secsTo(QDateTime::currentDateTimeUtc())) < 600, qPrintable(date));
        }

        // "ip" and "deviceIdentifier" are added even to the caller's own info: {"a": 1} becomes an
        // object of three keys. Comparing whole objects also catches a key too many.
        QJsonObject expectedInfo = info;
        expectedInfo.insert(QStringLiteral("ip"), TLCommon::ipAddress());
        expectedInfo.insert(QStringLiteral("deviceIdentifier"), TLCommon::hostName());
        QCOMPARE(posted.value(QStringLiteral("info")).toObject(), expectedInfo);
        // A delivered report leaves no file in either folder.
        QVERIFY(savedNames(network).isEmpty());
        QVERIFY(savedNames(failed).isEmpty());
    }

    // Only a 200 answer whose "success" is the boolean false counts as a refusal and leads to
    // "failed". Error statuses and refused connections lead to "network". Other 200 answers count
    // as delivered, even when they are empty or no JSON.
    void replyOutcome_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection is refused
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("savedKind"); // empty: delivered
        QTest::addColumn<QString>("logLine");

        QTest::newRow("success") << 200 << QByteArray(R"({"success": true})") << QString() << QString();
        QTest::newRow("empty body") << 200 << QByteArray() << QString() << QString();
        QTest::newRow("body that is no JSON") << 200 << QByteArray("<html>ok</html>") << QString() << QString();
        // The number 0 is not the boolean false, so this is a delivery despite the message.
        QTest::newRow("success that is no boolean")
            << 200 << QByteArray(R"({"success": 0, "message": "m"})") << QString() << QString();
        // The log line ends with the "message" taken from the service's answer.
        QTest::newRow("refused by the service")
            << 200 << QByteArray(R"({"success": false, "message": "bad"})") << failed
            << QStringLiteral("warning: Failed to load json report: bad");
        // The expected line stops before the error text, which differs between a status error and
        // a refused connection.
        QTest::newRow("client error") << 404 << QByteArray() << network
                                      << QStringLiteral("info: Network error submitting report, will try again later: ");
        // The status decides before the body is looked at: with 500, success false still means
        // "try later", not "refused".
        QTest::newRow("server error") << 500 << QByteArray(R"({"success": false})") << network
                                      << QStringLiteral("info: Network error submitting report, will try again later: ");
        QTest::newRow("connection refused") << 0 << QByteArray() << network
                                            << QStringLiteral("info: Network error submitting report, will try again later: ");
    }

    void replyOutcome()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, savedKind);
        QFETCH(QString, logLine);

        // A refused connection never becomes a request, so the count below is 0 for that row. In
        // the other rows the queued answer is used ahead of the default one.
        if (status == 0)
            m_server->refuse();
        else
            m_server->enqueue({status, body});

        ApplicationReporter reporter;
        sendAndSettle(reporter, {{"activity", "outcome"}, {"color", "red"}});

        QCOMPARE(m_server->requests().size(), status == 0 ? 0 : 1);
        if (!logLine.isEmpty())
            QVERIFY2(m_log->contains(logLine), qPrintable(m_log->lines().join(QLatin1Char('\n'))));
        const QStringList networkNames = savedNames(network);
        const QStringList failedNames = savedNames(failed);
        if (savedKind.isEmpty()) {
            QVERIFY(networkNames.isEmpty());
            QVERIFY(failedNames.isEmpty());
            return;
        }
        // Checks both folders, so a report saved in the wrong one or in both is noticed. It also
        // ensures that the chosen list has an element before first() is called.
        QCOMPARE(networkNames.size(), savedKind == network ? 1 : 0);
        QCOMPARE(failedNames.size(), savedKind == failed ? 1 : 0);
        const QString name = (savedKind == network ? networkNames : failedNames).first();
        // Windows allows no colon in file names, so the time part has to be written without one.
        QVERIFY2(!name.contains(QLatin1Char(':')), qPrintable(name));
        const QJsonObject saved = readObject(savedFolder(savedKind).filePath(name));
        QCOMPARE(saved.value(QStringLiteral("activity")).toString(), QStringLiteral("outcome"));
        QCOMPARE(saved.value(QStringLiteral("info")).toObject().value(QStringLiteral("color")).toString(),
                 QStringLiteral("red"));
        // The file holds the completed report exactly as posted, including its date, so a later
        // resend still tells when the event happened. A refused connection leaves no request to
        // compare with.
        if (status != 0)
            QCOMPARE(saved, postedReport(m_server->requests().first()));
    }

    // Saved reports go out, oldest first, before the new one; each file is deleted once the
    // service took it, and one that fails again stays as it is, without a copy.
    void savedReportsGoFirst()
    {
        for (int i = 1; i <= 3; ++i)
            writeSaved(network, QStringLiteral("2024-01-01_00-00-0%1.000.report").arg(i),
                       savedReport(QStringLiteral("saved %1").arg(i)));
        const QString second = savedFolder(network).filePath(QStringLiteral("2024-01-01_00-00-02.000.report"));
        const QByteArray secondContent = savedReport(QStringLiteral("saved 2"));
        // Answers are used in the order of the posts: "saved 1" gets the 200 and "saved 2" the
        // 500, while "saved 3" and "new" fall back to the default success from init().
        m_server->enqueue({200, R"({"success": true})"});
        m_server->enqueue({500, {}});

        ApplicationReporter reporter;
        // Holding the answers freezes the reporter after its first post, so the state in between
        // can be checked. Without release() below, the pending count would never reach 0.
        m_server->hold();
        reporter.send({{"activity", "new"}});
        QTRY_COMPARE(m_server->requests().size(), 1);
        // Unanswered yet: nothing is deleted, and the next one waits its turn.
        QCOMPARE(savedNames(network).size(), 3);
        // Three saved reports and the new one.
        QCOMPARE(reporter.pendingReports(), 4);
        m_server->release();

        QTRY_COMPARE_WITH_TIMEOUT(reporter.pendingReports(), 0, 30000);
        QCOMPARE(activities(m_server->requests()),
                 (QStringList {QStringLiteral("saved 1"), QStringLiteral("saved 2"), QStringLiteral("saved 3"),
                               QStringLiteral("new")}));
        // Resent as saved, not completed a second time.
        QCOMPARE(postedReport(m_server->requests().first()), QJsonDocument::fromJson(savedReport("saved 1")).object());
        // The 500 for "saved 2" keeps just that file and does not stop the reports behind it.
        QCOMPARE(savedNames(network), QStringList {QStringLiteral("2024-01-01_00-00-02.000.report")});
        QFile file(second);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), secondContent);
        QVERIFY(savedNames(failed).isEmpty());
    }

    // A saved report the service refuses moves to "failed".
    void savedReportRefused()
    {
        writeSaved(network, QStringLiteral("2024-01-01_00-00-01.000.report"), savedReport(QStringLiteral("saved")));
        // The saved report is posted first and so takes this answer; the new one gets the default
        // success.
        m_server->enqueue({200, R"({"success": false, "message": "no"})"});
        ApplicationReporter reporter;
        sendAndSettle(reporter, {{"activity", "new"}});
        QCOMPARE(activities(m_server->requests()), (QStringList {QStringLiteral("saved"), QStringLiteral("new")}));
        QVERIFY(savedNames(network).isEmpty());
        const QStringList failedNames = savedNames(failed);
        QCOMPARE(failedNames.size(), 1);
        // The content moves unchanged. Nothing is filled in on the way to the other folder.
        QCOMPARE(readObject(savedFolder(failed).filePath(failedNames.first())),
                 QJsonDocument::fromJson(savedReport("saved")).object());
    }

    void unreadableSavedReportsAreDropped()
    {
        // Three ways to be unreadable: JSON cut off in the middle, valid JSON that is an array
        // instead of an object, and an empty file. The fourth file is good and shows that the bad
        // ones before it don't block the queue.
        writeSaved(network, QStringLiteral("2024-01-01_00-00-01.000.report"), "{\"activity\": \"cut");
        writeSaved(network, QStringLiteral("2024-01-01_00-00-02.000.report"), "[1, 2]");
        writeSaved(network, QStringLiteral("2024-01-01_00-00-03.000.report"), "");
        writeSaved(network, QStringLiteral("2024-01-01_00-00-04.000.report"), savedReport(QStringLiteral("saved")));

        ApplicationReporter reporter;
        sendAndSettle(reporter, {{"activity", "new"}});
        QCOMPARE(activities(m_server->requests()), (QStringList {QStringLiteral("saved"), QStringLiteral("new")}));
        QVERIFY(savedNames(network).isEmpty());
        // One warning for each dropped file. None of the three was posted, and their files are
        // gone.
        QCOMPARE(m_log->lines().filter(QStringLiteral("warning: Dropping unreadable activity report")).size(), 3);
    }

    // Two reports saved in the same millisecond both stay, under names every file system takes.
    void savedNamesNeverCollide()
    {
        // Both reports get the same fixed time, which forces the clash instead of hoping for two
        // saves within a millisecond.
        const QDir folder = savedFolder(failed);
        const QDateTime time(QDate(2024, 5, 1), QTime(13, 45, 12, 123), Qt::UTC);
        const QJsonObject first {{"activity", "first"}};
        const QJsonObject second {{"activity", "second"}};
        const QString firstPath = ApplicationReporter::saveReportFile(first, folder, time);
        const QString secondPath = ApplicationReporter::saveReportFile(second, folder, time);
        QVERIFY(!firstPath.isEmpty() && !secondPath.isEmpty());
        QVERIFY(firstPath != secondPath);
        QCOMPARE(readObject(firstPath), first);
        QCOMPARE(readObject(secondPath), second);
        // The second name must differ and also sort after the first, so that order by name remains
        // order of saving.
        QCOMPARE(savedNames(failed), (QStringList {QFileInfo(firstPath).fileName(), QFileInfo(secondPath).fileName()}));
        // The first report gets the plain timestamp: 13:45:12.123 on 1 May 2024 gives 13-45-12.123
        // after the date. Only the later one has to give way.
        QCOMPARE(QFileInfo(firstPath).fileName(), QStringLiteral("2024-05-01_13-45-12.123.report"));
        // Nothing else is left behind.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // Both folders keep at most the newest 100 reports of the last 30 days.
    void savedFoldersAreBounded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("network") << network;
        QTest::newRow("failed") << failed;
    }

    void savedFoldersAreBounded()
    {
        QFETCH(QString, kind);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // One day past the limit: with a limit of 30 days, the file times lie 31 days back.
        for (int i = 0; i < 3; ++i)
            writeSaved(kind, QStringLiteral("2020-01-01_00-00-0%1.000.report").arg(i), savedReport(QStringLiteral("old")),
                       now.addDays(-ApplicationReporter::maxSavedReportAgeDays - 1));
        QStringList fresh;
        // Fills the folder to its limit of 100. File 000 is 6000 seconds old and file 099 is 60
        // seconds old, so order by name and order by file time agree, and which file is the oldest
        // doesn't depend on which of them is used.
        for (int i = 0; i < ApplicationReporter::maxSavedReports; ++i) {
            fresh.append(QStringLiteral("2024-01-01_00-00-00.%1.report").arg(i, 3, 10, QLatin1Char('0')));
            writeSaved(kind, fresh.last(), savedReport(QStringLiteral("fresh")),
                       now.addSecs(-60 * (ApplicationReporter::maxSavedReports - i)));
        }
        // Every post fails, so that the new report is saved in this folder.
        m_server->setDefaultResponse(kind == network ? FakeHttpServer::Response {500, {}}
                                                     : FakeHttpServer::Response {200, R"({"success": false})"});

        ApplicationReporter reporter;
        sendAndSettle(reporter, {{"activity", "new"}});

        const QStringList names = savedNames(kind);
        QCOMPARE(names.size(), ApplicationReporter::maxSavedReports);
        QVERIFY(names.filter(QStringLiteral("2020-")).isEmpty());
        // The oldest of the fresh ones made room for the new one.
        QVERIFY(!names.contains(fresh.first()));
        // Only one fresh report had to go, so the second oldest is still there.
        QVERIFY(names.contains(fresh.at(1)));
        // The new report is named after the current time and so sorts behind the names from 2024.
        QCOMPARE(readObject(savedFolder(kind).filePath(names.last())).value(QStringLiteral("activity")).toString(),
                 QStringLiteral("new"));
        const QString log = m_log->lines().join(QLatin1Char('\n'));
        if (kind == network) {
            // Old reports are removed before they would be resent.
            QVERIFY2(log.contains(QStringLiteral("info: Removed 3 saved activity reports from %1: 3 older than 30 days, "
                                                 "0 beyond the newest 100")
                                      .arg(savedFolder(kind).absolutePath())),
                     qPrintable(log));
            // Second clean-up of the network case: the 100 fresh reports fail again and stay, the
            // new one makes 101, and one is removed.
            QVERIFY2(log.contains(QStringLiteral(": 0 older than 30 days, 1 beyond the newest 100")), qPrintable(log));
            // Each of the 100 fresh reports was tried once, then the new one. The three old ones
            // were never posted.
            QCOMPARE(m_server->requests().size(), ApplicationReporter::maxSavedReports + 1);
        } else {
            // This folder is cleaned up once, after the new report is saved: 3 old, 100 fresh and
            // 1 new make 104 files, and removing 4 leaves 100.
            QVERIFY2(log.contains(QStringLiteral("info: Removed 4 saved activity reports from %1: 3 older than 30 days, "
                                                 "1 beyond the newest 100")
                                      .arg(savedFolder(kind).absolutePath())),
                     qPrintable(log));
            QVERIFY(savedNames(network).isEmpty());
        }
    }

    // Without an address nothing is posted or saved, and saved reports wait.
    void serviceOff_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        // A host name without a scheme is no usable address and is treated like a missing one.
        QTest::newRow("no URL") << QStringLiteral("reports.example");
    }

    void serviceOff()
    {
        QFETCH(QString, address);
        setSetting(ServiceDefaults::reportAddressKey, address);
        writeSaved(network, QStringLiteral("2024-01-01_00-00-01.000.report"), savedReport(QStringLiteral("saved")));

        ApplicationReporter reporter;
        reporter.send({{"activity", "off"}});
        // Checked without waiting: with the service off, send() queues nothing, neither the new
        // report nor the saved one.
        QCOMPARE(reporter.pendingReports(), 0);
        // QJsonObject keeps its keys sorted, so "activity" comes first in the logged report. The
        // text after it is left open, as it varies by machine and time.
        QVERIFY(m_log->contains(QStringLiteral("debug: Report service off, report not sent: {\"activity\":\"off\"")));
        QVERIFY(savedNames(failed).isEmpty());
        QCOMPARE(savedNames(network), QStringList {QStringLiteral("2024-01-01_00-00-01.000.report")});
        // Gives a post that was wrongly queued the chance to reach the server before the check.
        QCoreApplication::processEvents();
        QVERIFY(m_server->requests().isEmpty());
    }

    // Reports with an activity become analytics events; others do not.
    void activityBecomesAnalyticsEvent()
    {
        setSetting(ServiceDefaults::analyticsAddressKey, m_server->url(QStringLiteral("/collect")).toString());
        ApplicationReporter reporter;
        // A short interval, so that the event goes out well within the five seconds QTRY_COMPARE
        // waits by default.
        reporter.analytics()->setSendInterval(50);
        reporter.send({{"type", "no activity"}});
        reporter.send({{"activity", "launched"}, {"type", "Orbicaster"}});

        // Waits for the first event, then for the reporter and the analytics to become idle. Only
        // then does the second count below prove that the report without an activity caused no
        // event.
        QTRY_COMPARE(requestsTo(*m_server, "/collect").size(), 1);
        QTRY_COMPARE(reporter.pendingReports(), 0);
        QTRY_VERIFY(!reporter.analytics()->isSending());
        const auto hits = requestsTo(*m_server, "/collect");
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().formValue(QStringLiteral("t")), QStringLiteral("event"));
        // The report's activity becomes "ec" and the device's host name "ea". The report's "type"
        // is not passed on as "el".
        QCOMPARE(hits.first().formValue(QStringLiteral("ec")), QStringLiteral("launched"));
        QCOMPARE(hits.first().formValue(QStringLiteral("ea")), TLCommon::hostName());
        QCOMPARE(hits.first().formValue(QStringLiteral("tid")), ServiceDefaults::analyticsTrackingId);
        QVERIFY(!hits.first().hasFormItem(QStringLiteral("el")));
        QVERIFY(!hits.first().hasFormItem(QStringLiteral("ev")));
        // Analytics comes on top of the normal report: both reports were posted, with or without
        // an activity.
        QCOMPARE(requestsTo(*m_server, "/report").size(), 2);
    }

    void diagnostics_data()
    {
        QTest::addColumn<bool>("fromOtherThread");
        QTest::newRow("this thread") << false;
        QTest::newRow("another thread") << true;
    }

    void diagnostics()
    {
        QFETCH(bool, fromOtherThread);
        // Contains the row's name, so a report left over from the other row can't pass for this
        // one.
        const QString note = QStringLiteral("/tmp/%1.assert").arg(QTest::currentDataTag());
        const QVariantMap details {{"type", "assert"}, {"note", note}, {"method", "ASSERT: x in f"}};
        if (fromOtherThread) {
            // The lambda copies the details, so the thread works on its own map. While wait()
            // blocks, this thread handles no events, so sendDiagnostics() must return without
            // needing its event loop.
            std::unique_ptr<QThread> thread(QThread::create([details] { ApplicationReporter::sendDiagnostics(details); }));
            thread->start();
            QVERIFY(thread->wait(30000));
        } else {
            ApplicationReporter::sendDiagnostics(details);
        }

        // Waits for the request and not for the pending count, which could still be 0 if the call
        // from the other thread has not been taken up yet.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 30000);
        const QJsonObject posted = postedReport(m_server->requests().first());
        QCOMPARE(posted.value(QStringLiteral("activity")).toString(), QStringLiteral("diagnostics"));
        QCOMPARE(posted.value(QStringLiteral("type")).toString(), QStringLiteral("assert"));
        QCOMPARE(posted.value(QStringLiteral("note")).toString(), note);
        const QJsonObject info = posted.value(QStringLiteral("info")).toObject();
        // "type" and "note" appear both at the top level and in info. "method" is no key of the
        // report itself and is found only here, next to the version, system, app and git values
        // that sendDiagnostics() adds.
        const QJsonObject expected {{"type", "assert"},
                                    {"note", note},
                                    {"method", "ASSERT: x in f"},
                                    {"version", "3.0.27"},
                                    {"os", QSysInfo::prettyProductName()},
                                    {"app", "Orbicaster"},
                                    {"git", "0badc0de"},
                                    {"ip", TLCommon::ipAddress()},
                                    {"deviceIdentifier", TLCommon::hostName()}};
        QCOMPARE(info, expected);
        // The shared reporter outlives this test, so its answer has to be handled before cleanup()
        // takes the server away.
        QTRY_COMPARE(ApplicationReporter::sharedInstance()->pendingReports(), 0);
    }
};

// The class uses Q_OBJECT inside a source file, so the moc output has to be included below, after
// the class definition. Without it the meta-object code would be missing when linking.
ORBICASTER_TEST_MAIN(TestApplicationReporter, QCoreApplication)
#include "tst_applicationreporter.moc"
