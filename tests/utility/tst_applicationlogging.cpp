/*
 * Runs the program's logger inside one test process and checks what comes out at two ends: the
 * lines handed to a breadcrumb callback and the files in the log folder. Most checks log a line
 * carrying a fresh token and then look for that token, because the collected breadcrumbs are never
 * cleared and earlier tests' lines are still there. The Qt message handler is called directly as
 * well as installed, and assert reports are read back from disk. Logger, settings store and log
 * folder are shared by all the functions, so each setting changed on the way is put back, and the
 * order of the last two functions matters.
 */
#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QPoint>
#include <QPointF>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

#include <spdlog/sinks/sink.h>

#include <thread>

// What the callback received for one line. Of the category only its being null is kept, so no
// pointer outlives the call.
struct Breadcrumb
{
    QString level;
    bool categoryIsNull = false;
    QString line;
};

namespace {

// Guards breadcrumbs, since the last test logs from a thread of its own and the list cannot be
// taken to belong to the main thread.
QMutex breadcrumbLock;
QList<Breadcrumb> breadcrumbs;

// Set as the logger's breadcrumb callback. It must not log anything itself: a line logged under
// the lock could come back here and wait for the same non-recursive mutex.
void collectBreadcrumb(std::string level, const char *category, std::string line)
{
    QMutexLocker locker(&breadcrumbLock);
    breadcrumbs.append({QString::fromStdString(level), category == nullptr, QString::fromStdString(line)});
}

// Returns copies, so the caller can examine them without the lock. The match is by substring:
// "crumb-1" is also part of "crumb-10", which does no harm as long as a token is looked up before
// a longer number has been handed out.
QList<Breadcrumb> breadcrumbsContaining(const QString &token)
{
    QMutexLocker locker(&breadcrumbLock);
    QList<Breadcrumb> found;
    for (const Breadcrumb &crumb : qAsConst(breadcrumbs)) {
        if (crumb.line.contains(token))
            found.append(crumb);
    }
    return found;
}

// One counter serves every prefix, so tokens differ even between rows of the same test: after six
// "crumb" rows the next one is "file-trace-7" in a full run. The counter has no lock; call this
// from the main thread and hand the token to other threads.
QString uniqueToken(const char *what)
{
    static int counter = 0;
    return QStringLiteral("%1-%2").arg(QLatin1String(what)).arg(++counter);
}

// Rotation 0 is the live file, Orbicaster.log; rotation 3 gives Orbicaster.3.log.
QString logFilePath(int rotation = 0)
{
    const QDir logs = ApplicationSettingsManager::instance()->logsDirectory();
    return logs.filePath(rotation == 0 ? QStringLiteral("Orbicaster.log")
                                       : QStringLiteral("Orbicaster.%1.log").arg(rotation));
}

// A file that cannot be opened gives the same empty result as an empty file, so a caller sees a
// missing file as missing text.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A type QVariant has no text conversion for, used to reach the fallback that prints the type's
// name.
struct Unconvertible
{
    int value = 0;
};

}

// Has to stand outside the unnamed namespace, because the macro specializes a Qt template at
// global scope. The name given here is the one expected in "QVariant<Unconvertible>".
Q_DECLARE_METATYPE(Unconvertible)

class TestApplicationLogging : public QObject
{
    Q_OBJECT

    template <typename... Args>
    static QString text(fmt::format_string<Args...> format, Args &&...args)
    {
        // Formats without logging, so the rows below test the formatters alone, with no time or
        // level in front. The format string is checked at compile time and must be a constant.
        return QString::fromStdString(fmt::format(format, std::forward<Args>(args)...));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The logger is set up before the callback is registered, and both happen before the first
        // test logs a line.
        ApplicationLogging::instance();
        ApplicationLogging::setBreadcrumbCallback(&collectBreadcrumb);
    }

    void loggerIsSharedWithThreeSinks()
    {
        spdlog::logger *logger = ApplicationLogging::logger();
        QCOMPARE(QString::fromStdString(logger->name()), QStringLiteral("multi_sink"));
        // Comparing addresses shows that the logger in spdlog's registry is this very object and
        // not a second one of the same name.
        QCOMPARE(spdlog::get("multi_sink").get(), logger);
        // spdlog checks the logger's own level before it asks any sink, so a higher level here
        // would starve the two sinks that take everything.
        QCOMPARE(logger->level(), spdlog::level::trace);
        QCOMPARE(logger->sinks().size(), size_t(3));
        // "debug" is absent in this process: the console keeps to warnings, the rest takes all.
        QCOMPARE(logger->sinks().at(0)->level(), spdlog::level::warn);
        QCOMPARE(logger->sinks().at(1)->level(), spdlog::level::trace);
        QCOMPARE(logger->sinks().at(2)->level(), spdlog::level::trace);
        QVERIFY(QFileInfo::exists(logFilePath()));
    }

    // Six levels fold into four breadcrumb words: trace joins debug and critical joins error. The
    // letter in the line still tells all six apart.
    void breadcrumbLevelWords_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("letter");
        QTest::newRow("trace") << int(spdlog::level::trace) << "debug" << "T";
        QTest::newRow("debug") << int(spdlog::level::debug) << "debug" << "D";
        QTest::newRow("info") << int(spdlog::level::info) << "info" << "I";
        QTest::newRow("warning") << int(spdlog::level::warn) << "warning" << "W";
        QTest::newRow("error") << int(spdlog::level::err) << "error" << "E";
        QTest::newRow("critical") << int(spdlog::level::critical) << "error" << "C";
    }

    void breadcrumbLevelWords()
    {
        QFETCH(int, level);
        QFETCH(QString, word);
        QFETCH(QString, letter);
        const QString token = uniqueToken("crumb");
        ApplicationLogging::logger()->log(spdlog::level::level_enum(level), "breadcrumb {}", token);

        // Looked up right after log() returns, with no wait or flush, so the callback has to run
        // within the logging call.
        const QList<Breadcrumb> found = breadcrumbsContaining(token);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().level, word);
        QVERIFY(found.first().categoryIsNull);
        // Anchored at both ends: the callback gets the whole formatted line, its newline included.
        // The two-argument arg() fills both markers in one pass.
        const QRegularExpression line(QStringLiteral(
            "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\[%1\\] breadcrumb %2\\n$").arg(letter, token));
        QVERIFY2(line.match(found.first().line).hasMatch(), qPrintable(found.first().line));
    }

    void fileTakesEveryLevelAndErrorsFlushAtOnce()
    {
        // Trace comes first on purpose. It would not be flushed for its own sake, so finding it in
        // the file shows that the later error flushed what was waiting.
        const QString trace = uniqueToken("file-trace");
        const QString error = uniqueToken("file-error");
        OCLOG_TRACE("{}", trace);
        OCLOG_ERROR("{}", error);
        // No explicit flush: the error record alone must have pushed both lines to the file.
        const QString text = QString::fromUtf8(fileBytes(logFilePath()));
        // The file holds lines of other tests too; the multiline option lets ^ and $ match at a
        // single line within it.
        const QRegularExpression traceLine(QStringLiteral(
            "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\[T\\] %1$").arg(trace),
                                           QRegularExpression::MultilineOption);
        QVERIFY2(traceLine.match(text).hasMatch(), qPrintable(text.right(500)));
        QVERIFY(text.contains(QStringLiteral("] [E] ") + error + QLatin1Char('\n')));
        QVERIFY(text.indexOf(trace) < text.indexOf(error));
    }

    // An empty category, "default", "qml" and names starting with "qml." or "qt." pass without a
    // switch. Another category needs the setting "debug" plus its own name, so QSingleInstance is
    // governed by debugQSingleInstance.
    void qtMessagesRoutedByCategory_data()
    {
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("settingKey");
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("letter"); // empty: the message is dropped

        const QString singleInstance = QStringLiteral("debugQSingleInstance");
        // An invalid QVariant stands for a setting that is absent.
        QTest::newRow("own category, setting absent")
            << QByteArray("QSingleInstance") << singleInstance << QVariant() << int(QtWarningMsg) << QString();
        QTest::newRow("own category, setting true")
            << QByteArray("QSingleInstance") << singleInstance << QVariant(true) << int(QtDebugMsg) << "D";
        QTest::newRow("own category, setting text true")
            << QByteArray("QSingleInstance") << singleInstance << QVariant(QStringLiteral("true")) << int(QtInfoMsg)
            << "I";
        // Severity does not override the switch: even a critical message is dropped when its
        // category is off.
        QTest::newRow("own category, setting false")
            << QByteArray("QSingleInstance") << singleInstance << QVariant(false) << int(QtCriticalMsg) << QString();
        QTest::newRow("another category's switch does not help")
            << QByteArray("WebRTC") << singleInstance << QVariant(true) << int(QtWarningMsg) << QString();
        QTest::newRow("qt. category always")
            << QByteArray("qt.network.ssl") << QString() << QVariant() << int(QtWarningMsg) << "W";
        QTest::newRow("qt without dot is an own category")
            << QByteArray("qtcustom") << QString() << QVariant() << int(QtWarningMsg) << QString();
        QTest::newRow("qml always") << QByteArray("qml") << QString() << QVariant() << int(QtInfoMsg) << "I";
        QTest::newRow("js under qml prefix always")
            << QByteArray("qml.binding") << QString() << QVariant() << int(QtDebugMsg) << "D";
        QTest::newRow("default always") << QByteArray("default") << QString() << QVariant() << int(QtDebugMsg) << "D";
        QTest::newRow("critical is error")
            << QByteArray("default") << QString() << QVariant() << int(QtCriticalMsg) << "E";
        // The handler is called directly, so a fatal type is only logged; the abort belongs to
        // Qt's own qFatal path.
        QTest::newRow("fatal is error") << QByteArray() << QString() << QVariant() << int(QtFatalMsg) << "E";
        QTest::newRow("no category always") << QByteArray() << QString() << QVariant() << int(QtWarningMsg) << "W";
    }

    void qtMessagesRoutedByCategory()
    {
        QFETCH(QByteArray, category);
        QFETCH(QString, settingKey);
        QFETCH(QVariant, setting);
        QFETCH(int, type);
        QFETCH(QString, letter);
        if (!settingKey.isEmpty())
            ApplicationSettingsManager::instance()->setOverride(settingKey, setting);

        const QString token = uniqueToken("qtmessage");
        // The context keeps bare pointers, so category has to live until the handler has returned.
        // File, line and function are filled in to show that they do not turn up in the output.
        const QMessageLogContext context("source.cpp", 12, "void source()",
                                         category.isEmpty() ? nullptr : category.constData());
        qtMessageHandler(QtMsgType(type), context, token);

        // The override is cleared before the checks, since a failing QVERIFY or QCOMPARE returns
        // at once and would leave the switch set for later rows.
        if (!settingKey.isEmpty())
            ApplicationSettingsManager::instance()->setOverride(settingKey, QVariant());
        const QList<Breadcrumb> found = breadcrumbsContaining(token);
        if (letter.isEmpty()) {
            QVERIFY(found.isEmpty());
            return;
        }
        QCOMPARE(found.size(), 1);
        // Only the text: no file, line or function of the message.
        QVERIFY2(found.first().line.endsWith(QStringLiteral("] [%1] %2\n").arg(letter, token)),
                 qPrintable(found.first().line));
    }

    // Goes the whole way from Qt's logging macros through the installed handler, with a stored
    // value instead of an override. The same category is dropped first and passes after setValue,
    // so an "off" answer must not be held on to while the program runs.
    void installedHandlerReadsStoredSwitch()
    {
        QLoggingCategory hubCategory("HubLink");
        const QString dropped = uniqueToken("handler-dropped");
        const QString passed = uniqueToken("handler-passed");
        const QString plain = uniqueToken("handler-plain");

        const QtMessageHandler previous = qInstallMessageHandler(qtMessageHandler);
        qCWarning(hubCategory, "%s", qPrintable(dropped));
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("debugHubLink"), QStringLiteral("true"));
        qCWarning(hubCategory, "%s", qPrintable(passed));
        qWarning("%s", qPrintable(plain));
        // QtTest's own handler goes back in before the checks, so it is in place even if one of
        // them fails and returns.
        qInstallMessageHandler(previous);
        ApplicationSettingsManager::instance()->remove(QStringLiteral("debugHubLink"));

        QVERIFY(breadcrumbsContaining(dropped).isEmpty());
        QCOMPARE(breadcrumbsContaining(passed).size(), 1);
        QCOMPARE(breadcrumbsContaining(plain).size(), 1);
        QVERIFY(breadcrumbsContaining(plain).first().line.endsWith(QStringLiteral("] [W] ") + plain + '\n'));
    }

    // The formatting happens while the table is built; the test function only compares two
    // finished strings.
    void qtTypesInLogLines_data()
    {
        QTest::addColumn<QString>("formatted");
        QTest::addColumn<QString>("expected");

        QTest::newRow("QString") << text("{}", QStringLiteral("Zürich – 会議室"))
                                 << QString::fromUtf8("Zürich – 会議室");
        QTest::newRow("QUrl") << text("{}", QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")))
                              << QString::fromUtf8("file:///tmp/a b.txt");
        QTest::newRow("QVariant text") << text("{}", QVariant(QStringLiteral("hub")))
                                       << QString::fromUtf8("hub");
        QTest::newRow("QVariant number") << text("{}", QVariant(42)) << QString::fromUtf8("42");
        // On its own, a point in a QVariant is shown by type name only, while inside a map, as in
        // the rows below, its coordinates are written.
        QTest::newRow("QVariant point") << text("{}", QVariant(QPointF(1, 2)))
                                        << QString::fromUtf8("QVariant<QPointF>");
        QTest::newRow("QVariant own type")
            << text("{}", QVariant::fromValue(Unconvertible {3})) << QString::fromUtf8("QVariant<Unconvertible>");
        QTest::newRow("QStringList")
            << text("{}", QStringList {QStringLiteral("a"), QStringLiteral("b\"c"), QStringLiteral("ü")})
            << QString::fromUtf8("[\"a\",\"b\\\"c\",\"ü\"]");
        QTest::newRow("empty QStringList") << text("{}", QStringList()) << QString::fromUtf8("[]");
        QTest::newRow("QVariantMap with point")
            << text("{}", QVariantMap {{QStringLiteral("p"), QPointF(1.5, 2)}})
            << QString::fromUtf8("{\"p\":\"{1.5,2}\"}");
        // QVariantMap keeps its keys sorted, so the JSON text has a fixed order.
        QTest::newRow("QVariantMap mixed")
            << text("{}", QVariantMap {{QStringLiteral("n"), 1},
                                              {QStringLiteral("pt"), QPoint(3, 4)},
                                              {QStringLiteral("s"), QStringLiteral("x")}})
            << QString::fromUtf8("{\"n\":1,\"pt\":\"{3,4}\",\"s\":\"x\"}");
        // Only points become point texts; every other value keeps its JSON form.
        QTest::newRow("QVariantMap other values")
            << text("{}", QVariantMap {{QStringLiteral("b"), true},
                                       {QStringLiteral("d"), 2.5},
                                       {QStringLiteral("l"), QVariantList {1, QStringLiteral("2")}},
                                       {QStringLiteral("m"), QVariantMap {{QStringLiteral("k"), QStringLiteral("1,2")}}},
                                       {QStringLiteral("n"), QVariant()},
                                       {QStringLiteral("s"), QStringLiteral("{1,2}")}})
            << QString::fromUtf8("{\"b\":true,\"d\":2.5,\"l\":[1,\"2\"],\"m\":{\"k\":\"1,2\"},\"n\":null,\"s\":\"{1,2}\"}");
        // The second pair is width and height, not the bottom right corner, which QRect would give
        // as 1919,1079.
        QTest::newRow("QRect") << text("{}", QRect(0, 0, 1920, 1080)) << QString::fromUtf8("{{0,0}, {1920,1080}}");
        QTest::newRow("QRect negative") << text("{}", QRect(-5, 10, 3, 4)) << QString::fromUtf8("{{-5,10}, {3,4}}");
        QTest::newRow("format width") << text("[{:>5}]", QStringLiteral("ab")) << QString::fromUtf8("[   ab]");
    }

    void qtTypesInLogLines()
    {
        QFETCH(QString, formatted);
        QFETCH(QString, expected);
        QCOMPARE(formatted, expected);
    }

    void assertIdiomWritesReport()
    {
        const QString gitVersion = QStringLiteral("9e8c5f1e");
        ApplicationSettingsManager::instance()->setGitVersion(gitVersion);
        // File names carry whole seconds. A report made at 12.7 s is named 12, which would seem
        // older than a start taken at 12.6; the second taken off here allows for that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

        const int count = 3;
        QVERIFY(TL_ASSERT(count == 3, QStringLiteral("never reported")));
        // Must stay directly above the TL_ASSERT line, because the report quotes that line's
        // number.
        const int line = __LINE__ + 1;
        const bool held = TL_ASSERT(count%2 == 0, QStringLiteral("odd count %1").arg(count));
        QVERIFY(!held);

        // The condition appears exactly as spelled in the source, without spaces around %. Its
        // "%2" looks like a QString::arg marker and must come through unchanged, which is also why
        // this text is joined with + and not filled in by arg().
        const QString expectedText = QStringLiteral("ASSERT: count%2 == 0 in ") + QString::fromUtf8(Q_FUNC_INFO)
                                     + QStringLiteral(" on line ") + QString::fromUtf8(__FILE__) + QLatin1Char(':')
                                     + QString::number(line) + QStringLiteral(". odd count 3");
        QVERIFY(breadcrumbsContaining(QStringLiteral("never reported")).isEmpty());
        const QList<Breadcrumb> logged = breadcrumbsContaining(QStringLiteral("] [E] ASSERT: count"));
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().line.endsWith(QStringLiteral("] [E] ") + expectedText + QLatin1Char('\n')),
                 qPrintable(logged.first().line));

        const QString path = ApplicationLogging::instance()->lastAssertReportPath();
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), ApplicationSettingsManager::instance()->logsDirectory().absolutePath());
        // The report's name uses the host without these endings, so "studio.local" becomes
        // "studio". What remains may still hold dots, hence the escape in the pattern.
        QString host = QHostInfo::localHostName();
        host.remove(QStringLiteral(".lan"));
        host.remove(QStringLiteral(".local"));
        const QRegularExpression name(QStringLiteral("^Orbicaster_(\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d)_%1\\.assert$")
                                          .arg(QRegularExpression::escape(host)));
        const QRegularExpressionMatch nameMatch = name.match(info.fileName());
        QVERIFY2(nameMatch.hasMatch(), qPrintable(info.fileName()));
        const QDateTime named = QDateTime::fromString(nameMatch.captured(1), QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
        QVERIFY(named >= before && named <= QDateTime::currentDateTime());

        const QString report = QString::fromUtf8(fileBytes(path));
        const QRegularExpression dateLine(QStringLiteral("^Date:    \\t(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)$"),
                                          QRegularExpression::MultilineOption);
        const QRegularExpressionMatch dateMatch = dateLine.match(report);
        QVERIFY2(dateMatch.hasMatch(), qPrintable(report));
        // Only the date is taken from the report itself, as it cannot be foretold; everything else
        // is spelled out, so a new version number has to be entered here as well.
        const QString expectedReport = QStringLiteral("Process: \tOrbicaster\n"
                                                      "Version: \t3.0.27\n"
                                                      "Git:     \t9e8c5f1e\n"
                                                      "\n"
                                                      "Date:    \t")
                                       + dateMatch.captured(1) + QStringLiteral("\nOS:      \t")
                                       + QSysInfo::prettyProductName()
                                       + QStringLiteral("\n\nThread:  \tunknown\nAssert:  \t") + expectedText
                                       + QStringLiteral("\n\n");
        QCOMPARE(report, expectedReport);
        QVERIFY(!report.contains(QStringLiteral("never reported")));
    }

    void reportsInOneSecondAreAppended()
    {
        ApplicationLogging *logging = ApplicationLogging::instance();
        // Two reports straddle a second now and then; a few tries find a pair sharing a name.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QString first = uniqueToken("first-assert");
            const QString second = uniqueToken("second-assert");
            logging->reportAssert(first);
            const QString firstPath = logging->lastAssertReportPath();
            // Read before the second report is made, so the later comparison can show that the old
            // bytes were kept in front.
            const QByteArray firstReport = fileBytes(firstPath);
            logging->reportAssert(second);
            const QString secondPath = logging->lastAssertReportPath();
            if (firstPath != secondPath)
                continue;
            const QString text = QString::fromUtf8(fileBytes(secondPath));
            QVERIFY(text.startsWith(QString::fromUtf8(firstReport)));
            // Counted relative to the first reading: the file may already hold a report from the
            // previous test if that fell in the same second, and then the count goes from 2 to 3.
            QCOMPARE(text.count(QStringLiteral("Process: \t")), firstReport.count("Process: \t") + 1);
            QVERIFY(text.endsWith(QStringLiteral("Assert:  \t") + second + QStringLiteral("\n\n")));
            return;
        }
        QFAIL("no two reports within one second");
    }

    // Last: it fills the log folder with rotated files.
    void fileRotatesAtSizeAndKeepsTenFiles()
    {
        // Without this, more than 60,000 lines of about 1 KB would pile up in breadcrumbs.
        ApplicationLogging::setBreadcrumbCallback(nullptr);
        constexpr qint64 maxSize = 5242880;
        const std::string filler(1000, 'x');
        const qint64 lineSize = qint64(filler.size()) + 40;
        // 12 * 5242880 / 1040 is 60494, and 1000 more makes 61494 lines: more than the eleven kept
        // files can hold, so older content is pushed out and the oldest file has to be dropped.
        const qint64 lines = 12 * maxSize / lineSize + 1000;
        for (qint64 i = 0; i < lines; ++i)
            OCLOG_TRACE("rotation {:08} {}", i, filler);
        // Trace lines are not flushed by themselves; the newest ones could otherwise still be in
        // the buffer when the live file is read.
        ApplicationLogging::flush();
        ApplicationLogging::setBreadcrumbCallback(&collectBreadcrumb);

        for (int rotation = 0; rotation <= 10; ++rotation) {
            const QFileInfo info(logFilePath(rotation));
            QVERIFY2(info.exists(), qPrintable(info.filePath()));
            QVERIFY2(info.size() <= maxSize, qPrintable(info.filePath()));
            if (rotation > 0)
                QVERIFY2(info.size() > maxSize - lineSize, qPrintable(info.filePath()));
        }
        QVERIFY(!QFileInfo::exists(logFilePath(11)));
        // Assert reports of earlier tests share the folder and the name's beginning, but end in
        // .assert and so are not counted. Eleven is the live file plus ten rotated ones.
        const QStringList logFiles = ApplicationSettingsManager::instance()->logsDirectory().entryList(
            {QStringLiteral("Orbicaster*.log")}, QDir::Files);
        QCOMPARE(logFiles.size(), 11);

        // Newest lines in the live file, the ones just before them in the first rotated file.
        const QByteArray live = fileBytes(logFilePath());
        // Zero-padded to eight digits like {:08} above: the last line is "rotation 00061493 ".
        QVERIFY(live.contains(QStringLiteral("rotation %1 ").arg(lines - 1, 8, 10, QLatin1Char('0')).toUtf8()));
        const QByteArray previous = fileBytes(logFilePath(1));
        const int lastInPrevious = previous.lastIndexOf("rotation ");
        const int firstInLive = live.indexOf("rotation ");
        // "rotation " is 9 characters long and the number after it 8. Consecutive numbers on both
        // sides of the file change show that no line was lost or written twice.
        QCOMPARE(previous.mid(lastInPrevious + 9, 8).toLongLong() + 1, live.mid(firstInLive + 9, 8).toLongLong());
    }

    // Very last: the shutdown it begins cannot be undone. Lines come from a thread that is no Qt
    // thread, as the media library's do while the settings store is destroyed at exit.
    void switchesAreNotReadOnceShutdownBegan()
    {
        QLoggingCategory seenOn("QuitSeenOn");
        QLoggingCategory seenOff("QuitSeenOff");
        QLoggingCategory unseen("QuitUnseen");
        ApplicationSettingsManager *settings = ApplicationSettingsManager::instance();
        const auto setSwitches = [settings](bool seenOnValue, bool seenOffValue, bool unseenValue) {
            settings->setValue(QStringLiteral("debugQuitSeenOn"), seenOnValue);
            settings->setValue(QStringLiteral("debugQuitSeenOff"), seenOffValue);
            settings->setValue(QStringLiteral("debugQuitUnseen"), unseenValue);
        };
        // join() comes before the return, so the captured references stay valid and the lines have
        // been handled when the caller goes on.
        const auto logFromPlainThread = [&](const QString &token, bool withUnseen) {
            std::thread([&] {
                qCWarning(seenOn, "%s on", qPrintable(token));
                qCWarning(seenOff, "%s off", qPrintable(token));
                if (withUnseen)
                    qCWarning(unseen, "%s unseen", qPrintable(token));
            }).join();
        };

        const QtMessageHandler previous = qInstallMessageHandler(qtMessageHandler);
        // The first round makes the handler ask for the on and off switches while the store may
        // still be read. The third category is left out, so that no answer for it is known when
        // shutdown begins.
        setSwitches(true, false, false);
        const QString before = uniqueToken("before-shutdown");
        logFromPlainThread(before, false);

        ApplicationLogging::beginShutdown();
        // The store now says the opposite of everything: a handler that still read it would show.
        setSwitches(false, true, true);
        const QString after = uniqueToken("after-shutdown");
        logFromPlainThread(after, true);
        qInstallMessageHandler(previous);
        for (const char *key : {"debugQuitSeenOn", "debugQuitSeenOff", "debugQuitUnseen"})
            settings->remove(QString::fromLatin1(key));

        QVERIFY(ApplicationLogging::shutdownBegun());
        QCOMPARE(breadcrumbsContaining(before + QStringLiteral(" on")).size(), 1);
        QVERIFY(breadcrumbsContaining(before + QStringLiteral(" off")).isEmpty());
        // The answers from before the shutdown still hold: on stays on and off stays off, although
        // the store was reversed in between.
        QCOMPARE(breadcrumbsContaining(after + QStringLiteral(" on")).size(), 1);
        QVERIFY(breadcrumbsContaining(after + QStringLiteral(" off")).isEmpty());
        // Never asked before the shutdown: off, whatever the store says.
        QVERIFY(breadcrumbsContaining(after + QStringLiteral(" unseen")).isEmpty());
    }
};

ORBICASTER_TEST_MAIN(TestApplicationLogging, QCoreApplication)

#include "tst_applicationlogging.moc"
