/*
 * Checks the JSON, text file, date, file name and point helpers against literal expected results.
 * Most tests are table driven: a slot ending in _data fills the rows, and the slot of the same
 * name runs once per row with the values fetched by column name. Files go into one temporary
 * folder shared by the tests, and warnings reach them through a logging callback that appends to a
 * global list under a mutex. That callback is registered once before the tests, so a test that
 * looks at warnings has to empty the list first, then make its call, then read the list.
 */
#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "JsonHelpers.h"

#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <ctime>

namespace {

// Guards the list below; the callback and the reader both hold it for the whole access.
QMutex warningLock;
QStringList warnings;

// Matches the signature the breadcrumb callback expects. Levels arrive as text, and anything but
// "warning" is dropped, so informational lines cannot upset the tests that count entries.
void collectWarnings(std::string level, const char *, std::string line)
{
    if (level != "warning")
        return;
    QMutexLocker locker(&warningLock);
    warnings.append(QString::fromStdString(line));
}

QStringList takeWarnings()
{
    QMutexLocker locker(&warningLock);
    // The exchange leaves an empty list behind, so reading also resets: a second call straight
    // after the first returns nothing. The result is formed before the locker is destroyed, so no
    // entry can slip in between the read and the clearing.
    return std::exchange(warnings, {});
}

// Mixes a two-byte UTF-8 character (ü) with three-byte ones (the dash and the ideographs), so a
// conversion through Latin-1 on the way would change the text.
const QString nonAscii = QStringLiteral("Zürich – 会議室");

// Local time of the process follows TZ; Qt re-reads it on every conversion.
class TimeZoneScope
{
public:
    // Whether TZ existed is remembered apart from its value, because qgetenv returns an empty
    // array both for an unset variable and for an empty one. Both members are initialised before
    // the body overwrites the variable.
    explicit TimeZoneScope(const QByteArray &zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library take over the new value; changing the environment alone need not
        // affect a zone it has already loaded.
        tzset();
    }
    ~TimeZoneScope()
    {
        // Setting TZ to an empty value is not the same as removing it: without the variable the
        // process goes back to the system's zone.
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_previous;
};

}

class TestJsonHelpers : public QObject
{
    Q_OBJECT

private:
    // The folder and its contents are removed when the test object is destroyed. Tests use
    // different file names in it, so they do not depend on each other's order.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A file that cannot be opened gives the same empty array as an empty file, so compare the
    // result with non-empty bytes when the file's existence matters.
    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The check macros return from this helper only. A failure marks the running test as failed,
    // but the caller carries on with its next statement.
    static void putBytes(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ApplicationLogging::instance();
        ApplicationLogging::setBreadcrumbCallback(&collectWarnings);
    }

    // Maps and lists turn into compact JSON; a scalar or an invalid variant gives an empty string.
    // An empty map still gives "{}", so the two outcomes stay distinguishable.
    void toJsonString_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("json");
        QTest::newRow("map") << QVariant(QVariantMap {{QStringLiteral("a"), 1}}) << "{\"a\":1}";
        QTest::newRow("nested map") << QVariant(QVariantMap {{QStringLiteral("m"), QVariantMap {{QStringLiteral("b"), true}}},
                                                             {QStringLiteral("s"), nonAscii}})
                                    << QString(QStringLiteral("{\"m\":{\"b\":true},\"s\":\"") + nonAscii + QStringLiteral("\"}"));
        QTest::newRow("list") << QVariant(QVariantList {1, QStringLiteral("x")}) << "[1,\"x\"]";
        QTest::newRow("string list") << QVariant(QStringList {QStringLiteral("a"), QStringLiteral("b")}) << "[\"a\",\"b\"]";
        QTest::newRow("empty map") << QVariant(QVariantMap()) << "{}";
        QTest::newRow("int") << QVariant(1) << "";
        QTest::newRow("string") << QVariant(QStringLiteral("text")) << "";
        QTest::newRow("invalid") << QVariant() << "";
    }

    void toJsonString()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, json);
        // The leading :: is needed, since this slot hides the free function of the same name; the
        // other slots named after their helper do the same.
        QCOMPARE(::toJsonString(value), json);
    }

    void parseJsonObject_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("object");
        QTest::addColumn<QString>("warning"); // empty: none expected
        // The parser may hand back another numeric type than int, but QVariant compares numbers by
        // value, so the literal 1 still matches.
        QTest::newRow("object") << QStringLiteral("{\"a\":1,\"s\":\"") + nonAscii + QStringLiteral("\"}")
                                << QVariantMap {{QStringLiteral("a"), 1}, {QStringLiteral("s"), nonAscii}} << QString();
        QTest::newRow("indented object") << "{\n    \"a\": [1, 2]\n}\n"
                                         << QVariantMap {{QStringLiteral("a"), QVariantList {1, 2}}} << QString();
        QTest::newRow("array") << "[1,2]" << QVariantMap() << "Document is not an object";
        // The warning quotes the rejected text after its prefix, so empty input leaves the bare
        // prefix.
        QTest::newRow("empty") << "" << QVariantMap() << "Invalid JSON: ";
        QTest::newRow("broken") << "{\"a\":" << QVariantMap() << "Invalid JSON: {\"a\":";
        // A bare number counts as invalid JSON here and not as "not an object", unlike the array
        // above, which parses but has the wrong kind of root.
        QTest::newRow("scalar") << "42" << QVariantMap() << "Invalid JSON: 42";
    }

    void parseJsonObject()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, object);
        QFETCH(QString, warning);
        // Drops whatever earlier tests or rows have logged, so the count below belongs to this one
        // call.
        takeWarnings();
        QCOMPARE(::parseJsonObject(text), object);
        const QStringList logged = takeWarnings();
        if (warning.isEmpty()) {
            QCOMPARE(logged, QStringList());
            return;
        }
        QCOMPARE(logged.size(), 1);
        // Only the end of the line is compared, as what precedes the level marker is not fixed
        // here. Including the marker and the newline pins the whole message: for empty input, a
        // line with extra text after "Invalid JSON: " would fail.
        QVERIFY2(logged.first().endsWith(QStringLiteral("] [W] ") + warning + QLatin1Char('\n')),
                 qPrintable(logged.first()));
    }

    void jsonFileRoundTripKeepsUtf8()
    {
        const QString file = path(QStringLiteral("room.json"));
        const QJsonDocument document(QJsonObject {{QStringLiteral("name"), nonAscii},
                                                  {QStringLiteral("seats"), 12},
                                                  {QStringLiteral("tags"), QJsonArray {nonAscii, QStringLiteral("x")}}});
        QVERIFY(writeJsonFile(file, document));
        const QByteArray bytes = fileBytes(file);
        // The file must hold exactly what Qt's indented form gives; the next two checks confirm
        // separately that the text is raw UTF-8 and that the indent is four spaces.
        QCOMPARE(bytes, document.toJson(QJsonDocument::Indented));
        QVERIFY(bytes.contains(nonAscii.toUtf8()));
        QVERIFY(bytes.contains("\n    \"name\""));
        QCOMPARE(readJsonFile(file), document);

        // A shorter document replaces the whole file.
        const QJsonDocument shorter(QJsonArray {1});
        QVERIFY(writeJsonFile(file, shorter));
        // If the old content were only overwritten from the start, the tail of the longer document
        // would show up here.
        QCOMPARE(fileBytes(file), shorter.toJson(QJsonDocument::Indented));
        QCOMPARE(readJsonFile(file), shorter);

        // Written elsewhere, UTF-8 without any indentation.
        putBytes(file, QStringLiteral("{\"name\":\"%1\"}").arg(nonAscii).toUtf8());
        QCOMPARE(readJsonFile(file).object().value(QStringLiteral("name")).toString(), nonAscii);
    }

    void jsonFileFailures()
    {
        // Writing does not create missing parent folders: it reports false, and the next check
        // makes sure that no folder was left behind.
        QVERIFY(!writeJsonFile(path(QStringLiteral("missing/folder/x.json")), QJsonDocument(QJsonObject())));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing"))));
        QVERIFY(readJsonFile(path(QStringLiteral("absent.json"))).isNull());
        const QString broken = path(QStringLiteral("broken.json"));
        putBytes(broken, "{\"a\": ");
        // Unlike parseJsonObject, reading a broken file stays silent and signals failure only
        // through a null document. The list is emptied first so that the last comparison covers
        // just this read.
        takeWarnings();
        QVERIFY(readJsonFile(broken).isNull());
        QCOMPARE(takeWarnings(), QStringList());
    }

    void textFileRoundTripKeepsUtf8()
    {
        const QString file = path(QStringLiteral("note.txt"));
        // Both "\n" and "\r\n" occur, so a translation of line ends in either direction would
        // break the byte comparison or the reread.
        const QString text = nonAscii + QStringLiteral("\nline two\r\nend");
        writeTextFile(file, text);
        QCOMPARE(fileBytes(file), text.toUtf8());
        QCOMPARE(readTextFile(file), text);

        writeTextFile(file, QStringLiteral("short"));
        QCOMPARE(fileBytes(file), QByteArray("short"));
        QCOMPARE(readTextFile(file), QStringLiteral("short"));
    }

    void readTextFileEdges()
    {
        // A missing file reads as empty. QString comparison treats null and empty alike, so this
        // does not fix which of the two is returned.
        QCOMPARE(readTextFile(path(QStringLiteral("absent.txt"))), QString());
        QCOMPARE(readFileBytes(path(QStringLiteral("absent.txt"))), QByteArray());

        const QString withNul = path(QStringLiteral("nul.txt"));
        // The length is given explicitly because a QByteArray made from the literal alone would
        // stop at the NUL: 6 + 1 + 5 = 12 bytes. As text the file ends at the NUL, while
        // readFileBytes returns all twelve.
        putBytes(withNul, QByteArray("before\0after", 12));
        QCOMPARE(readTextFile(withNul), QStringLiteral("before"));
        QCOMPARE(readFileBytes(withNul).size(), 12);

        // Must equal the embedded sample file byte for byte, final newline included. The three
        // spellings of the resource path have to lead to the same content.
        const QString expected = QStringLiteral("Sample resource – Zürich 会議室\nsecond line\n");
        QCOMPARE(readTextFile(QStringLiteral(":/sample.txt")), expected);
        QCOMPARE(readTextFile(QStringLiteral("qrc:sample.txt")), expected);
        QCOMPARE(readTextFile(QStringLiteral("qrc:/sample.txt")), expected);
        QCOMPARE(readFileBytes(QStringLiteral(":/sample.txt")), expected.toUtf8());
    }

    void isoDateTimeText_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<bool>("withMilliseconds");
        QTest::addColumn<QString>("text");
        const QDate date(2020, 5, 1);
        // The 45 milliseconds show two things: they are cut off when not asked for, and padded to
        // ".045" when they are.
        const QTime time(10, 20, 30, 45);
        QTest::newRow("utc") << QDateTime(date, time, Qt::UTC) << false << "2020-05-01T10:20:30Z";
        QTest::newRow("utc ms") << QDateTime(date, time, Qt::UTC) << true << "2020-05-01T10:20:30.045Z";
        QTest::newRow("offset") << QDateTime(date, time, Qt::OffsetFromUTC, 3600) << false
                                << "2020-05-01T10:20:30+01:00";
        // -5400 seconds are minus one hour and thirty minutes. Splitting hours and minutes by
        // rounding down would give -02:30, so the sign has to be separated first.
        QTest::newRow("negative offset") << QDateTime(date, time, Qt::OffsetFromUTC, -5400) << true
                                         << "2020-05-01T10:20:30.045-01:30";
    }

    void isoDateTimeText()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(bool, withMilliseconds);
        QFETCH(QString, text);
        QCOMPARE(::isoDateTimeText(dateTime, withMilliseconds), text);
    }

    void isoDateTimeTextOfLocalTime()
    {
        // The POSIX rule carries the offsets and changeover dates itself, with the sign reversed:
        // CET-1 is one hour ahead of UTC. January therefore expects +01:00 and May, in summer
        // time, +02:00. The scope restores TZ even if a comparison returns early.
        TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
        QCOMPARE(::isoDateTimeText(QDateTime(QDate(2020, 1, 15), QTime(10, 20, 30), Qt::LocalTime), false),
                 QStringLiteral("2020-01-15T10:20:30+01:00"));
        QCOMPARE(::isoDateTimeText(QDateTime(QDate(2020, 5, 1), QTime(10, 20, 30), Qt::LocalTime), false),
                 QStringLiteral("2020-05-01T10:20:30+02:00"));
    }

    void temporaryFilePathIsTimeStamped()
    {
        const QDir temporary = ApplicationSettingsManager::instance()->temporaryDirectory();
        QCOMPARE(temporary.absolutePath(),
                 ApplicationSettingsManager::instance()->dataDirectory().absolutePath() + QStringLiteral("/Cache/Temporary"));
        // The stamp in the name has whole seconds, so a call at 10:20:30.7 yields 10:20:30,
        // earlier than the real start. One second of slack on each side absorbs that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QString file = temporaryFilePath(QStringLiteral("snap"), QStringLiteral("jpg"));
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        const QFileInfo info(file);
        QCOMPARE(info.absolutePath(), temporary.absolutePath());
        QVERIFY(temporary.exists());
        // The helper only makes up a path; creating the file is left to its caller.
        QVERIFY(!info.exists());
        // Colons of the ISO time appear as dots in the name. The groups are date with hour,
        // minutes, seconds and zone, so that "snap2020-05-01T10.20.30+02.00.jpg" can be put
        // together again as 2020-05-01T10:20:30+02:00 and parsed.
        const QRegularExpression name(QStringLiteral(
            "^snap(\\d{4}-\\d\\d-\\d\\dT\\d\\d)\\.(\\d\\d)\\.(\\d\\d)(Z|[+-]\\d\\d\\.\\d\\d)\\.jpg$"));
        const QRegularExpressionMatch match = name.match(info.fileName());
        QVERIFY2(match.hasMatch(), qPrintable(info.fileName()));
        QString offset = match.captured(4);
        offset.replace(QLatin1Char('.'), QLatin1Char(':'));
        const QDateTime stamp = QDateTime::fromString(
            match.captured(1) + QLatin1Char(':') + match.captured(2) + QLatin1Char(':') + match.captured(3) + offset,
            Qt::ISODate);
        QVERIFY(stamp.isValid());
        QVERIFY(stamp >= before && stamp <= after);
    }

    // Only the part after the last separator may reach the file name, and both slash and backslash
    // count as separators whatever the platform.
    void temporaryFilePathStaysInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain") << "snap" << "snap";
        QTest::newRow("climbing") << "../../etc/passwd" << "passwd";
        QTest::newRow("absolute") << "/abs/name" << "name";
        QTest::newRow("backslashes") << "a\\..\\b" << "b";
        QTest::newRow("parent only") << ".." << "";
        // The last part decides even when it is useless: "snap/.." and "snap/" keep nothing and do
        // not fall back to "snap".
        QTest::newRow("ends in parent") << "snap/.." << "";
        QTest::newRow("ends in separator") << "snap/" << "";
        QTest::newRow("drive path") << "C:\\Users\\x\\snap" << "snap";
        QTest::newRow("empty") << "" << "";
    }

    void temporaryFilePathStaysInside()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        const QString temporary = ApplicationSettingsManager::instance()->temporaryDirectory().absolutePath();
        const QString file = temporaryFilePath(name, QStringLiteral("png"));
        // A path that cleanPath leaves alone contains no "..", no "." step and no doubled
        // separator.
        QCOMPARE(QDir::cleanPath(file), file);
        const QFileInfo info(file);
        QCOMPARE(info.absolutePath(), temporary);
        // The year of the time stamp must follow the kept part directly. With nothing kept, the
        // file name therefore has to start with the year, which shows that no rest of the input
        // remains.
        QVERIFY2(QRegularExpression(QStringLiteral("^%1\\d{4}-").arg(QRegularExpression::escape(kept)))
                     .match(info.fileName())
                     .hasMatch(),
                 qPrintable(info.fileName()));
        QVERIFY(info.fileName().endsWith(QStringLiteral(".png")));
    }

    // Names that do not fit a file name (255 bytes in the file system's encoding) are cut between
    // characters, keeping the extension; names that fit stay as they are.
    void plainFileNameFitsTheFileSystem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plain");
        const QString cjk = QStringLiteral("会");        // three bytes
        const QString emoji = QStringLiteral("\U0001F600"); // four bytes, a surrogate pair
        QTest::newRow("255 bytes, kept") << QString(251, 'a') + ".txt" << QString(251, 'a') + ".txt";
        // 88 × 3 + 4 = 268 bytes. The extension takes 4 of the 255, leaving 251: 83 characters
        // need 249, an 84th would need 252.
        QTest::newRow("CJK, 268 bytes") << cjk.repeated(88) + ".pdf" << cjk.repeated(83) + ".pdf";
        QTest::newRow("CJK in a folder") << "../../" + cjk.repeated(88) + ".pdf" << cjk.repeated(83) + ".pdf";
        QTest::newRow("CJK, no extension") << cjk.repeated(100) << cjk.repeated(85);
        // 62 × 4 = 248 fits into the 251 bytes left, 63 would need 252. Cutting by QChar could
        // also split a pair, which counts as two.
        QTest::newRow("surrogate pairs") << emoji.repeated(70) + ".png" << emoji.repeated(62) + ".png";
        // 250 + 2 + 4 = 256 bytes, one too many. The limit of 251 falls inside the é, so it goes
        // entirely and the result has 254 bytes.
        QTest::newRow("two-byte character at the cut") << QString(250, 'a') + "é.txt" << QString(250, 'a') + ".txt";
        QTest::newRow("ASCII, over") << QString(300, 'a') + ".txt" << QString(251, 'a') + ".txt";
        // An extension that long is most of the name, not what opens the file.
        QTest::newRow("long extension") << "report." + QString(300, 'x') << "report." + QString(248, 'x');
        // The leading dot is dropped as well, so the result is the same as for the visible name.
        QTest::newRow("hidden and long") << "." + cjk.repeated(88) + ".pdf" << cjk.repeated(83) + ".pdf";
    }

    void plainFileNameFitsTheFileSystem()
    {
        QFETCH(QString, name);
        QFETCH(QString, plain);
        const QString result = plainFileName(name);
        QCOMPARE(result, plain);
        QVERIFY(QFile::encodeName(result).size() <= maxFileNameBytes);
        // Nothing half a character: the text survives the trip through the encoding.
        QCOMPARE(QFile::decodeName(QFile::encodeName(result)), result);
        // Applying the function to its own result must change nothing.
        QCOMPARE(plainFileName(result), result);
    }

    // Room left for a number: the cut keeps the extension, a name that fits is left alone.
    void fitFileNameLeavesRoom()
    {
        const QString name = QString(251, 'a') + ".txt";
        QCOMPARE(fitFileName(name, 255), name);
        // The limit counts bytes including the extension: 251 - 4 leaves 247 letters.
        QCOMPARE(fitFileName(name, 251), QString(247, 'a') + ".txt");
        QCOMPARE(fitFileName(QStringLiteral("会会会.pdf"), 12), QStringLiteral("会会.pdf"));
        // 11 - 4 leaves 7 bytes, enough for two characters of three bytes; a limit of 9 leaves 5
        // and so only one.
        QCOMPARE(fitFileName(QStringLiteral("会会会.pdf"), 11), QStringLiteral("会会.pdf"));
        QCOMPARE(fitFileName(QStringLiteral("会会会.pdf"), 9), QStringLiteral("会.pdf"));
    }

    // A long name still leaves a file name that fits, with the time and the extension whole.
    void temporaryFilePathOfALongName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ASCII") << QString(300, 'x');
        QTest::newRow("CJK") << QStringLiteral("会").repeated(120);
    }

    void temporaryFilePathOfALongName()
    {
        QFETCH(QString, name);
        const QString fileName = QFileInfo(temporaryFilePath(name, QStringLiteral("png"))).fileName();
        const int bytes = int(QFile::encodeName(fileName).size());
        // The lower bound catches a cut that takes too much. With three-byte characters up to two
        // bytes can stay unused, while the ASCII name could fill the limit exactly.
        QVERIFY2(bytes <= maxFileNameBytes && bytes >= maxFileNameBytes - 2, qPrintable(QString::number(bytes)));
        QVERIFY2(QRegularExpression(QStringLiteral("^(x+|会+)\\d{4}-.*\\.png$")).match(fileName).hasMatch(),
                 qPrintable(fileName));
    }

    void pointFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("ok");
        QTest::newRow("blanks") << "{1.5 , -2}" << QPointF(1.5, -2) << true;
        QTest::newRow("compact") << "{3,4}" << QPointF(3, 4) << true;
        QTest::newRow("origin") << "{0,0}" << QPointF(0, 0) << true;
        QTest::newRow("parentheses") << "(1,2)" << QPointF(0, 0) << false;
        // The expected point is what a split at the last comma gives: "1,2" is no number and reads
        // as 0, "3" reads as 3. A coordinate that does parse is thus still returned when the whole
        // is refused.
        QTest::newRow("three values") << "{1,2,3}" << QPointF(0, 3) << false;
        QTest::newRow("surrounded") << "x{3,4}y" << QPointF(3, 4) << true;
        QTest::newRow("exponent") << "{1.23457e+06,0.1}" << QPointF(1234570, 0.1) << true;
        QTest::newRow("not numbers") << "{a,b}" << QPointF(0, 0) << false;
        // The comma separates and is not a decimal sign: "1" is read as x, and "5;2" fails and
        // leaves y at 0.
        QTest::newRow("comma decimal") << "{1,5;2}" << QPointF(1, 0) << false;
        QTest::newRow("empty") << "" << QPointF(0, 0) << false;
        // What an overflowing coordinate reads as is Qt's affair; that it is refused is ours.
        QTest::newRow("overflow") << "{1e999,2}" << QPointF() << false;
    }

    void pointFromString()
    {
        QFETCH(QString, text);
        QFETCH(QPointF, point);
        QFETCH(bool, ok);
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails.
        bool parsed = !ok;
        const QPointF read = ::pointFromString(text, &parsed);
        QCOMPARE(parsed, ok);
        if (QByteArray(QTest::currentDataTag()) != "overflow") {
            QCOMPARE(read, point);
            // The flag is optional; leaving it out must not change the point.
            QCOMPARE(::pointFromString(text), point);
        }
    }

    void pointToString_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << QPointF(1.5, 2) << "{1.5,2}";
        // Six significant digits are kept, so 1234567 becomes 1.23457e+06 and cannot be read back
        // exactly.
        QTest::newRow("large and small") << QPointF(1234567, 0.1) << "{1.23457e+06,0.1}";
        QTest::newRow("negative") << QPointF(-3.25, -0.0001) << "{-3.25,-0.0001}";
        QTest::newRow("tiny") << QPointF(0.00001, 0) << "{1e-05,0}";
        QTest::newRow("six digits") << QPointF(123456, 1.0 / 3) << "{123456,0.333333}";
    }

    void pointToString()
    {
        QFETCH(QPointF, point);
        QFETCH(QString, text);
        QCOMPARE(::pointToString(point), text);
        // Exact for values with at most six significant digits.
        if (!text.contains(QLatin1Char('e')) && point.x() != 1.0 / 3 && point.y() != 1.0 / 3)
            QCOMPARE(::pointFromString(text), point);
    }
};

// A core application is enough, as nothing here needs a window. The moc include after it is
// required because the class with Q_OBJECT is defined in a .cpp file.
ORBICASTER_TEST_MAIN(TestJsonHelpers, QCoreApplication)

#include "tst_jsonhelpers.moc"
