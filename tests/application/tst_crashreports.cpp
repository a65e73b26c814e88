// Crash reports, watched from outside: a helper starts crash reporting the way the program does,
// in a home of its own, and crashes; its Diagnostics folder then holds the report, which the next
// start posts to a web service on the loopback address, or keeps. The saved format's round trip
// runs in this process.

#include "CrashContext.h"
#include "FakeHttpServer.h"
#include "ProgramProcess.h"
#include "SavedCrashReport.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// A case prepares a HelperHome with settings or saved reports, starts the helper there in a
// process of its own, waits for its end and then judges it by exit status, remaining .crash files,
// log and requests received. The first crash, run in initTestCase, supplies m_sampleReport, which
// the sending and clean-up cases plant under names of their own. Settings and planted reports have
// to be on disk before start(), since the helper shares nothing with the test but its folders and
// arguments. The savedFormat cases start no helper and call CrashContext and SavedCrashReport
// directly.
const QString publicKey = QStringLiteral("0123456789abcdef0123456789abcdef");
// The hyphen belongs to the value: expectedHostName() joins host and alias with nothing between
// them.
const QString networkAlias = QStringLiteral("-podium");
// The helper logs this many numbered info lines before its last three.
constexpr int fillerLines = 150;

// Where the helper runs: its home with settings and saved reports, runtime and temporary folders.
class HelperHome
{
public:
    // QTemporaryDir replaces the XXXXXX with random characters, so homes made by different cases
    // never share settings or reports.
    HelperHome()
        : m_dir(TestEnvironment::root().path() + QStringLiteral("/crash-XXXXXX"))
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("home"));
        QDir(m_dir.path()).mkpath(QStringLiteral("tmp"));
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        // A runtime directory has to be accessible to its owner alone under the XDG rules,
        // whatever the umask gave the new folder.
        QFile::setPermissions(m_dir.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Made ahead of any helper run, because saveReport() opens files here and QFile creates no
        // missing folders.
        QDir().mkpath(diagnostics());
    }

    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    // Has to match the folder the helper derives from its home. If the two drift apart, reports()
    // finds nothing after a crash and planted reports go unnoticed.
    QString diagnostics() const { return home() + QStringLiteral("/.local/share/Q7N/Orbicaster/Cache/Diagnostics"); }

    void setSetting(const QString &key, const QVariant &value)
    {
        // The settings object writes its file when it is destroyed at the end of this function, so
        // a helper started afterwards reads the new value.
        QSettings settings(home() + QStringLiteral("/.config/Q7N/Orbicaster.conf"), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    // Sorted by name, so callers can compare the result with a list in a fixed order. Files with
    // other endings in the folder are not counted.
    QStringList reports() const
    {
        return QDir(diagnostics()).entryList({QStringLiteral("*.crash")}, QDir::Files, QDir::Name);
    }

    // Without a valid time the file keeps the time of its writing. A failed check in here marks
    // the test as failed but returns only from this function, so the caller carries on.
    void saveReport(const QString &name, const QByteArray &content, const QDateTime &modified = {})
    {
        QFile file(diagnostics() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Written out first, or closing would stamp the file with the time of the write.
        QVERIFY(file.flush());
        if (modified.isValid())
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    QByteArray report(const QString &name) const
    {
        QFile file(diagnostics() + QLatin1Char('/') + name);
        // A file that cannot be opened gives the same empty result as an empty file; callers tell
        // them apart through reports() or by comparing the content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // One run of the helper; the caller waits for its end.
    std::unique_ptr<Program::Process> start(const QStringList &arguments) const
    {
        // The process works in folders below m_dir, so this home has to outlive it. The cases
        // declare the home before the helper, which makes the helper go first.
        return std::make_unique<Program::Process>(
            Program::isolatedEnvironment(home(), m_dir.path() + QStringLiteral("/runtime"),
                                         m_dir.path() + QStringLiteral("/tmp")),
            m_dir.path(), arguments);
    }

private:
    // Deletes the whole tree on destruction, so whatever a case needs from a report has to be read
    // before its home goes out of scope.
    QTemporaryDir m_dir;
};

// The short host name followed by the alias: "studio.lan" becomes "studio" and then
// "studio-podium". A name without a dot, or with one only at its start, is kept whole.
QString expectedHostName()
{
    QString host = QHostInfo::localHostName();
    const int dot = host.indexOf(QLatin1Char('.'));
    if (dot > 0)
        host.truncate(dot);
    return host + networkAlias;
}

// Looks for part of a name, so a frame that also carries a scope or an argument list still
// matches. The depth of the frame does not matter, and a frame without a function name never
// matches.
bool hasFrameIn(const QJsonArray &frames, const QString &function)
{
    for (const QJsonValue &frame : frames) {
        if (frame.toObject().value(QStringLiteral("function")).toString().contains(function))
            return true;
    }
    return false;
}

// What the helper logged before it crashed: the latest info lines and above, masked, in order.
void verifyBreadcrumbs(const QJsonArray &breadcrumbs)
{
    // Checked before anything is indexed: the helper logs more lines than fit, so the list has to
    // be exactly full.
    QCOMPARE(breadcrumbs.size(), CrashContext::breadcrumbCapacity);
    // Two places go to the masked message and the warning, the rest to the newest fillers, which
    // are numbered from 0. With a capacity of 100 this gives 150 - 98 = 52, so the list starts at
    // filler 52 and its last filler is 149. One of the helper's last three lines is therefore
    // expected to be absent.
    const int firstFiller = fillerLines - (CrashContext::breadcrumbCapacity - 2);
    for (int i = 0; i < breadcrumbs.size() - 2; ++i) {
        const QJsonObject crumb = breadcrumbs.at(i).toObject();
        QCOMPARE(crumb.value(QStringLiteral("level")).toString(), QStringLiteral("info"));
        const QString message = crumb.value(QStringLiteral("message")).toString();
        // Only the end is compared, as the start of the line varies from run to run. Including the
        // level mark keeps filler 115 from passing for filler 15.
        QVERIFY2(message.endsWith(QStringLiteral("] [I] filler %1").arg(firstFiller + i)), qPrintable(message));
    }

    const QJsonObject secret = breadcrumbs.at(breadcrumbs.size() - 2).toObject();
    QCOMPARE(secret.value(QStringLiteral("level")).toString(), QStringLiteral("info"));
    const QString secretMessage = secret.value(QStringLiteral("message")).toString();
    // The words around the secret have to survive along with the placeholder, so dropping or
    // blanking the whole message would not pass.
    QVERIFY2(secretMessage.contains(QStringLiteral("Got message")) && secretMessage.contains(QStringLiteral("join"))
                 && secretMessage.contains(QStringLiteral("<redacted>")),
             qPrintable(secretMessage));
    QVERIFY2(!secretMessage.contains(QStringLiteral("hunter2")), qPrintable(secretMessage));

    const QJsonObject warning = breadcrumbs.last().toObject();
    QCOMPARE(warning.value(QStringLiteral("type")).toString(), QStringLiteral("default"));
    QCOMPARE(warning.value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
    // A breadcrumb without a category leaves the key out instead of holding an empty string.
    QVERIFY(!warning.contains(QStringLiteral("category")));
    // The line break has to come back as a real one inside a single breadcrumb, not split the
    // warning into two.
    QVERIFY2(warning.value(QStringLiteral("message")).toString().endsWith(QStringLiteral("] [W] helper warning\nover two lines")),
             qPrintable(warning.value(QStringLiteral("message")).toString()));
}

}

// Qt Test runs initTestCase() first and skips the other cases if it fails, so they can rely on the
// sample. A function ending in _data supplies the rows for the case of the same name, and each row
// starts with a fresh home.
class TestCrashReports : public QObject
{
    Q_OBJECT

private:
    // Kept as raw bytes instead of parsed JSON, so it can be planted unchanged and compared byte
    // for byte afterwards.
    QByteArray m_sampleReport;

    // Runs "send" in home and waits for its end.
    static bool runSend(const HelperHome &home, QByteArray *diagnostics)
    {
        // Handed out whether the run succeeded or not, and collected only after the wait, so a
        // failure message holds what the helper said up to its end.
        const auto helper = home.start({QStringLiteral("send")});
        const bool ended = helper->waitForEnd() && helper->endedWith(0);
        *diagnostics = helper->diagnostics();
        return ended;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A report as a real crash leaves it, for the cases of the next start.
        HelperHome home;
        // nextStartSendsReports() expects SIGSEGV and a crashNow frame in what is posted, so
        // another fault here would need changes there too.
        const auto helper = home.start({QStringLiteral("crash"), QStringLiteral("segv")});
        QVERIFY2(helper->waitForEnd(), helper->diagnostics().constData());
        QCOMPARE(home.reports().size(), 1);
        m_sampleReport = home.report(home.reports().first());
        QJsonObject document;
        // Proves the sample readable, since a start drops files that do not parse and the later
        // cases would then fail for the wrong reason.
        QVERIFY(SavedCrashReport::parse(m_sampleReport, &document));
    }

    void crashLeavesReport_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("function");

        QTest::newRow("segmentation fault") << "segv" << int(SIGSEGV) << "SIGSEGV" << "crashNow";
        QTest::newRow("abort") << "abort" << int(SIGABRT) << "SIGABRT" << "crashNow";
        QTest::newRow("bus error") << "bus" << int(SIGBUS) << "SIGBUS" << "crashNow";
        QTest::newRow("arithmetic fault") << "fpe" << int(SIGFPE) << "SIGFPE" << "crashNow";
        QTest::newRow("illegal instruction") << "ill" << int(SIGILL) << "SIGILL" << "crashNow";
        // Only a handler on a stack of its own still runs here.
        QTest::newRow("stack overflow") << "overflow" << int(SIGSEGV) << "SIGSEGV" << "overflowStack";
    }

    // Each fault runs in its own process, which has to die of the signal and still leave one
    // finished report with the right signal, tags, stack and log lines.
    void crashLeavesReport()
    {
        QFETCH(QString, fault);
        QFETCH(int, signal);
        QFETCH(QString, name);
        QFETCH(QString, function);

        HelperHome home;
        // Stored, so it reaches the host-name tag, which is worked out before the command line.
        home.setSetting(QStringLiteral("deviceNetworkAlias"), networkAlias);
        const auto helper = home.start({QStringLiteral("crash"), fault});
        QVERIFY2(helper->waitForEnd(), helper->diagnostics().constData());
        // The process still dies of its signal.
        QCOMPARE(helper->process().exitStatus(), QProcess::CrashExit);
        // After a crash on Unix, QProcess gives the number of the killing signal as the exit code.
        QCOMPARE(helper->process().exitCode(), signal);

        QCOMPARE(home.reports().size(), 1);
        QJsonObject report;
        QVERIFY(SavedCrashReport::read(home.diagnostics() + QLatin1Char('/') + home.reports().first(), &report));
        // True only if the closing "end" line was reached; savedFormatRoundTrip() shows the same
        // field false without it.
        QCOMPARE(report.value(QStringLiteral("complete")).toBool(), true);
        const QJsonObject signalInfo = report.value(QStringLiteral("signal")).toObject();
        QCOMPARE(signalInfo.value(QStringLiteral("number")).toInt(), signal);
        QCOMPARE(signalInfo.value(QStringLiteral("name")).toString(), name);
        QCOMPARE(report.value(QStringLiteral("release")).toString(), QStringLiteral("9e8c5f1e"));
        const QJsonObject tags = report.value(QStringLiteral("tags")).toObject();
        QCOMPARE(tags.value(QStringLiteral("hostname")).toString(), expectedHostName());
        QCOMPARE(tags.value(QStringLiteral("Version")).toString(), QStringLiteral("3.0.27"));
        const QDateTime crashed = QDateTime::fromString(report.value(QStringLiteral("timestamp")).toString(), Qt::ISODate);
        QVERIFY(qAbs(crashed.secsTo(QDateTime::currentDateTimeUtc())) < 600);

        const QJsonArray frames = report.value(QStringLiteral("frames")).toArray();
        QVERIFY2(hasFrameIn(frames, function), QJsonDocument(frames).toJson().constData());

        verifyBreadcrumbs(report.value(QStringLiteral("breadcrumbs")).toArray());
    }

    // The counterpart of the abort row above: the process dies of the same signal, but once crash
    // reporting has been shut down no report may appear.
    void shutdownRestoresHandlers()
    {
        HelperHome home;
        const auto helper = home.start({QStringLiteral("abort-after-shutdown")});
        QVERIFY2(helper->waitForEnd(), helper->diagnostics().constData());
        QCOMPARE(helper->process().exitStatus(), QProcess::CrashExit);
        QCOMPARE(helper->process().exitCode(), int(SIGABRT));
        QCOMPARE(home.reports(), QStringList());
    }

    void debugSetting_data()
    {
        QTest::addColumn<QVariant>("debug");
        QTest::addColumn<bool>("debugOutput");

        // An invalid QVariant stands for a key that is not written at all, which is a different
        // case from a stored 0.
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("1") << QVariant(1) << false;
        QTest::newRow("2") << QVariant(2) << true;
    }

    void debugSetting()
    {
        QFETCH(QVariant, debug);
        QFETCH(bool, debugOutput);

        HelperHome home;
        if (debug.isValid())
            home.setSetting(QStringLiteral("debug"), debug);
        const auto helper = home.start({QStringLiteral("crash"), QStringLiteral("abort")});
        QVERIFY2(helper->waitForEnd(), helper->diagnostics().constData());
        QCOMPARE(home.reports().size(), 1);
        // Stops after the folder's slash because the report's file name is not known beforehand.
        const QByteArray said = "Crash report written to " + home.diagnostics().toUtf8() + '/';
        // Compared with the expected value in both directions, so the line has to be missing below
        // 2 as well as present at 2. The report itself is written in each row.
        QCOMPARE(helper->errorOutput().contains(said), debugOutput);
    }

    void nextStartSendsReports()
    {
        FakeHttpServer service;
        QVERIFY(service.listen());
        HelperHome home;
        // The port is known only once the service listens, so listening comes first and the
        // address is stored before the helper starts.
        home.setSetting(QStringLiteral("crashReportAddress"), QStringLiteral("http://127.0.0.1:%1/42").arg(service.port()));
        home.setSetting(QStringLiteral("crashReportPublicKey"), publicKey);
        // The same content twice under two names: only the file name can tell the posted reports
        // apart, and the ids checked below are those names without their ending.
        home.saveReport(QStringLiteral("first.crash"), m_sampleReport);
        home.saveReport(QStringLiteral("second.crash"), m_sampleReport);

        QByteArray diagnostics;
        QVERIFY2(runSend(home, &diagnostics), diagnostics.constData());

        QCOMPARE(service.requests().size(), 2);
        QStringList ids;
        for (const FakeHttpServer::Request &request : service.requests()) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.target, QByteArray("/42"));
            QCOMPARE(request.header("x-crash-report-key"), publicKey.toUtf8());
            QCOMPARE(request.header("content-type"), QByteArray("application/json"));
            // A body that is not valid JSON gives an empty object here, so the comparisons that
            // follow fail on it.
            const QJsonObject report = QJsonDocument::fromJson(request.body).object();
            ids << report.value(QStringLiteral("id")).toString();
            QCOMPARE(report.value(QStringLiteral("signal")).toObject().value(QStringLiteral("name")).toString(),
                     QStringLiteral("SIGSEGV"));
            QCOMPARE(report.value(QStringLiteral("tags")).toObject().value(QStringLiteral("Version")).toString(),
                     QStringLiteral("3.0.27"));
            QCOMPARE(report.value(QStringLiteral("breadcrumbs")).toArray().size(), CrashContext::breadcrumbCapacity);
            QVERIFY(hasFrameIn(report.value(QStringLiteral("frames")).toArray(), QStringLiteral("crashNow")));
        }
        // Sorted because the order in which the two reports are posted is not part of what is
        // checked.
        ids.sort();
        QCOMPARE(ids, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
        // Reports the service has accepted are removed, so another start would not post them
        // again.
        QCOMPARE(home.reports(), QStringList());
    }

    void unsentReportStays_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("expectedRequests");

        QTest::newRow("service fails") << "500" << 1;
        QTest::newRow("no service listening") << "refused" << 0;
        QTest::newRow("no address set") << "none" << 0;
    }

    void unsentReportStays()
    {
        QFETCH(QString, service);
        QFETCH(int, expectedRequests);

        // Listens in each row, even where no request is expected, so the count of received
        // requests always has a meaning.
        FakeHttpServer fake;
        FakeHttpServer::Response failure;
        failure.status = 500;
        fake.setDefaultResponse(failure);
        QVERIFY(fake.listen());
        quint16 port = fake.port();
        if (service == QLatin1String("refused")) {
            // A port that was free a moment ago, and is again.
            QTcpServer vanished;
            // The system picks the port, and the server closes at the end of this block, so the
            // helper's connection is refused instead of waiting for an answer.
            QVERIFY(vanished.listen(QHostAddress::LocalHost));
            port = vanished.serverPort();
        }
        HelperHome home;
        if (service != QLatin1String("none"))
            home.setSetting(QStringLiteral("crashReportAddress"), QStringLiteral("http://127.0.0.1:%1/42").arg(port));
        home.saveReport(QStringLiteral("saved.crash"), m_sampleReport);

        QByteArray diagnostics;
        // Failing to deliver is no failure of the run: the helper still has to end with 0.
        QVERIFY2(runSend(home, &diagnostics), diagnostics.constData());

        // A failed post is tried once in a run, not repeated, so the 500 row expects exactly one
        // request.
        QCOMPARE(fake.requests().size(), expectedRequests);
        QCOMPARE(home.reports(), QStringList({QStringLiteral("saved.crash")}));
        // The kept file has to be untouched, so that a later start can send it as it was first
        // written.
        QCOMPARE(home.report(QStringLiteral("saved.crash")), m_sampleReport);
    }

    // No address is set, so nothing is sent and a report can disappear only by the limit or for
    // being unreadable.
    void savedReportsAreBounded()
    {
        HelperHome home;
        const QDateTime now = QDateTime::currentDateTime();
        // Two more than are kept, which is why the log is searched for report-0 and report-1
        // below. The ages fall with the number: were 5 kept, report-0 would be 7 minutes old and
        // report-6 one minute.
        const int saved = SavedCrashReport::keptReports + 2;
        for (int i = 0; i < saved; ++i)
            home.saveReport(QStringLiteral("report-%1.crash").arg(i), m_sampleReport, now.addSecs(60 * (i - saved)));
        home.saveReport(QStringLiteral("garbage.crash"), "no report at all\n");
        // Both unreadable files are newer than the real reports, so counting them towards the
        // limit would push out two reports that ought to stay.
        home.saveReport(QStringLiteral("empty.crash"), QByteArray());

        QByteArray diagnostics;
        QVERIFY2(runSend(home, &diagnostics), diagnostics.constData());

        // Built by age but compared with a list sorted by name. The two orders agree as long as
        // the numbers have equally many digits, since report-10 sorts before report-2.
        QStringList newest;
        for (int i = saved - SavedCrashReport::keptReports; i < saved; ++i)
            newest << QStringLiteral("report-%1.crash").arg(i);
        QCOMPARE(home.reports(), newest);
        const QString log = Program::readText(Program::logPath(home.home()));
        QVERIFY2(log.contains(QStringLiteral("/garbage.crash is no crash report and is dropped")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("/empty.crash is no crash report and is dropped")));
        QVERIFY(log.contains(QStringLiteral("/report-0.crash is deleted unsent")));
        QVERIFY(log.contains(QStringLiteral("/report-1.crash is deleted unsent")));
    }

    void savedFormatRoundTrip()
    {
        const auto context = std::make_unique<CrashContext>();
        // A backslash followed by a digit, to show that a backslash in a plain value is not taken
        // for the start of an escape on reading.
        context->setRelease(QStringLiteral("rev\\1"));
        context->setTag(QStringLiteral("hostname"), QStringLiteral("first"));
        // Setting a tag again replaces its value; the comparison below expects "studio" alone.
        context->setTag(QStringLiteral("hostname"), QStringLiteral("studio"));
        context->setTag(QStringLiteral("Version"), QStringLiteral("3.0.27"));
        context->addBreadcrumb("info", QByteArray(), "plain");
        // Holds a real line break and also a backslash followed by the letter n. The line-based
        // format has to bring them back as two different things.
        context->addBreadcrumb("warning", "net", "two\nlines\twith a tab, a \\n and \r");
        // Cut where the line is full: never inside a character, never inside an escape.
        const QString accents(2000, QChar(0x00e9));
        // Each of these characters takes two bytes in UTF-8, so a cut that counts bytes can fall
        // in the middle of one.
        context->addBreadcrumb("error", QByteArray(), accents.toUtf8());
        const QString backslashes(2000, QLatin1Char('\\'));
        context->addBreadcrumb("error", QByteArray(), backslashes.toUtf8());

        // No "end": as a report whose writing was cut short.
        QByteArray saved = QByteArray(SavedCrashReport::header) + "signal: 6 SIGABRT\n";
        // The pieces arrive as pointer and length and are copied at once. The header and signal
        // line have to stand before them, as parse() refuses a text without either.
        context->writeLines([&saved](const char *line, std::size_t size) { saved.append(line, int(size)); });
        QJsonObject report;
        QVERIFY2(SavedCrashReport::parse(saved, &report), saved.constData());

        QCOMPARE(report.value(QStringLiteral("complete")).toBool(), false);
        QCOMPARE(report.value(QStringLiteral("release")).toString(), QStringLiteral("rev\\1"));
        QCOMPARE(report.value(QStringLiteral("tags")).toObject(),
                 QJsonObject({{QStringLiteral("hostname"), QStringLiteral("studio")},
                              {QStringLiteral("Version"), QStringLiteral("3.0.27")}}));
        const QJsonArray crumbs = report.value(QStringLiteral("breadcrumbs")).toArray();
        QCOMPARE(crumbs.size(), 4);
        QCOMPARE(crumbs.at(0).toObject(), QJsonObject({{QStringLiteral("type"), QStringLiteral("default")},
                                                       {QStringLiteral("level"), QStringLiteral("info")},
                                                       {QStringLiteral("message"), QStringLiteral("plain")}}));
        QCOMPARE(crumbs.at(1).toObject().value(QStringLiteral("category")).toString(), QStringLiteral("net"));
        QCOMPARE(crumbs.at(1).toObject().value(QStringLiteral("message")).toString(),
                 QStringLiteral("two\nlines\twith a tab, a \\n and \r"));
        // The two overlong messages by their place in the list. Each has to come back shorter, yet
        // as an exact beginning of the original; half a character at the end would decode to
        // something else and break the match.
        for (const auto &[index, full] : {std::pair {2, accents}, std::pair {3, backslashes}}) {
            const QString cut = crumbs.at(index).toObject().value(QStringLiteral("message")).toString();
            // Keeps the prefix check from passing on an empty or nearly empty message.
            QVERIFY(cut.size() > 100);
            QVERIFY(cut.size() < full.size());
            QVERIFY2(full.startsWith(cut), qPrintable(cut.right(10)));
        }
    }

    void savedFormatRejects_data()
    {
        QTest::addColumn<QByteArray>("text");

        QTest::newRow("empty") << QByteArray();
        // A log line that contains a well-formed signal entry, so it is the missing header that
        // has to get it refused.
        QTest::newRow("other file") << QByteArray("[2026-12-14 05:49:51.123] [I] signal: 11 SIGSEGV\n");
        QTest::newRow("no signal") << QByteArray(SavedCrashReport::header) + "release: 9e8c5f1e\nend\n";
        // The name alone is not enough; the signal's number is required even when the rest is
        // complete.
        QTest::newRow("signal without number") << QByteArray(SavedCrashReport::header) + "signal: SIGSEGV\nend\n";
    }

    void savedFormatRejects()
    {
        QFETCH(QByteArray, text);
        QJsonObject report;
        // Only the refusal counts here; nothing is expected of the object passed in.
        QVERIFY(!SavedCrashReport::parse(text, &report));
    }
};

// A QCoreApplication is enough, as no case opens a window.
ORBICASTER_TEST_MAIN(TestCrashReports, QCoreApplication)

#include "tst_crashreports.moc"
