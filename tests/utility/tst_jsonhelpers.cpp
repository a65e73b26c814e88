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

QMutex warningLock;
QStringList warnings;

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
    return std::exchange(warnings, {});
}

const QString nonAscii = QStringLiteral("Zürich – 会議室");

// Local time of the process follows TZ; Qt re-reads it on every conversion.
class TimeZoneScope
{
public:
    explicit TimeZoneScope(const QByteArray &zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope()
    {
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
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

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
        QCOMPARE(::toJsonString(value), json);
    }

    void parseJsonObject_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("object");
        QTest::addColumn<QString>("warning"); // empty: none expected
        QTest::newRow("object") << QStringLiteral("{\"a\":1,\"s\":\"") + nonAscii + QStringLiteral("\"}")
                                << QVariantMap {{QStringLiteral("a"), 1}, {QStringLiteral("s"), nonAscii}} << QString();
        QTest::newRow("indented object") << "{\n    \"a\": [1, 2]\n}\n"
                                         << QVariantMap {{QStringLiteral("a"), QVariantList {1, 2}}} << QString();
        QTest::newRow("array") << "[1,2]" << QVariantMap() << "Document is not an object";
        QTest::newRow("empty") << "" << QVariantMap() << "Invalid JSON: ";
        QTest::newRow("broken") << "{\"a\":" << QVariantMap() << "Invalid JSON: {\"a\":";
        QTest::newRow("scalar") << "42" << QVariantMap() << "Invalid JSON: 42";
    }

    void parseJsonObject()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, object);
        QFETCH(QString, warning);
        takeWarnings();
        QCOMPARE(::parseJsonObject(text), object);
        const QStringList logged = takeWarnings();
        if (warning.isEmpty()) {
            QCOMPARE(logged, QStringList());
            return;
        }
        QCOMPARE(logged.size(), 1);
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
        QCOMPARE(bytes, document.toJson(QJsonDocument::Indented));
        QVERIFY(bytes.contains(nonAscii.toUtf8()));
        QVERIFY(bytes.contains("\n    \"name\""));
        QCOMPARE(readJsonFile(file), document);

        // A shorter document replaces the whole file.
        const QJsonDocument shorter(QJsonArray {1});
        QVERIFY(writeJsonFile(file, shorter));
        QCOMPARE(fileBytes(file), shorter.toJson(QJsonDocument::Indented));
        QCOMPARE(readJsonFile(file), shorter);

        // Written elsewhere, UTF-8 without any indentation.
        putBytes(file, QStringLiteral("{\"name\":\"%1\"}").arg(nonAscii).toUtf8());
        QCOMPARE(readJsonFile(file).object().value(QStringLiteral("name")).toString(), nonAscii);
    }

    void jsonFileFailures()
    {
        QVERIFY(!writeJsonFile(path(QStringLiteral("missing/folder/x.json")), QJsonDocument(QJsonObject())));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing"))));
        QVERIFY(readJsonFile(path(QStringLiteral("absent.json"))).isNull());
        const QString broken = path(QStringLiteral("broken.json"));
        putBytes(broken, "{\"a\": ");
        takeWarnings();
        QVERIFY(readJsonFile(broken).isNull());
        QCOMPARE(takeWarnings(), QStringList());
    }

    void textFileRoundTripKeepsUtf8()
    {
        const QString file = path(QStringLiteral("note.txt"));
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
        QCOMPARE(readTextFile(path(QStringLiteral("absent.txt"))), QString());
        QCOMPARE(readFileBytes(path(QStringLiteral("absent.txt"))), QByteArray());

        const QString withNul = path(QStringLiteral("nul.txt"));
        putBytes(withNul, QByteArray("before\0after", 12));
        QCOMPARE(readTextFile(withNul), QStringLiteral("before"));
        QCOMPARE(readFileBytes(withNul).size(), 12);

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
        const QTime time(10, 20, 30, 45);
        QTest::newRow("utc") << QDateTime(date, time, Qt::UTC) << false << "2020-05-01T10:20:30Z";
        QTest::newRow("utc ms") << QDateTime(date, time, Qt::UTC) << true << "2020-05-01T10:20:30.045Z";
        QTest::newRow("offset") << QDateTime(date, time, Qt::OffsetFromUTC, 3600) << false
                                << "2020-05-01T10:20:30+01:00";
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
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QString file = temporaryFilePath(QStringLiteral("snap"), QStringLiteral("jpg"));
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        const QFileInfo info(file);
        QCOMPARE(info.absolutePath(), temporary.absolutePath());
        QVERIFY(temporary.exists());
        QVERIFY(!info.exists());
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

    void temporaryFilePathStaysInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain") << "snap" << "snap";
        QTest::newRow("climbing") << "../../etc/passwd" << "passwd";
        QTest::newRow("absolute") << "/abs/name" << "name";
        QTest::newRow("backslashes") << "a\\..\\b" << "b";
        QTest::newRow("parent only") << ".." << "";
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
        QCOMPARE(QDir::cleanPath(file), file);
        const QFileInfo info(file);
        QCOMPARE(info.absolutePath(), temporary);
        QVERIFY2(QRegularExpression(QStringLiteral("^%1\\d{4}-").arg(QRegularExpression::escape(kept)))
                     .match(info.fileName())
                     .hasMatch(),
                 qPrintable(info.fileName()));
        QVERIFY(info.fileName().endsWith(QStringLiteral(".png")));
    }

    // Peer-given names can be longer than a file name may be, which is counted in bytes: cut
    // between characters, keeping a short extension, the name can always be created, and making
    // it plain again changes nothing.
    void plainFileNameFitsTheFileSystem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plain");
        const QString meeting = QStringLiteral("会");
        const QString emoji = QStringLiteral("\U0001F4BB");
        QTest::newRow("255 bytes stay") << QString(255, QLatin1Char('b')) << QString(255, QLatin1Char('b'));
        QTest::newRow("three-byte characters") << meeting.repeated(300) << meeting.repeated(85);
        QTest::newRow("extension kept") << QString(300, QLatin1Char('a')) + QStringLiteral(".pdf")
                                        << QString(251, QLatin1Char('a')) + QStringLiteral(".pdf");
        QTest::newRow("pairs stay whole") << emoji.repeated(70) + QStringLiteral(".txt") << emoji.repeated(62) + QStringLiteral(".txt");
        QTest::newRow("no blanks before the cut") << QString(250, QLatin1Char('a')) + QString(10, QLatin1Char(' ')) + QStringLiteral("b")
                                                  << QString(250, QLatin1Char('a'));
        QTest::newRow("long extension cut with the name")
            << QStringLiteral("a.") + QString(300, QLatin1Char('x')) << QStringLiteral("a.") + QString(253, QLatin1Char('x'));
        QTest::newRow("dots and blanks lead") << QStringLiteral(" . .  hidden.txt") << QStringLiteral("hidden.txt");
        QTest::newRow("half a pair") << QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b") + QChar(0xdc00) + QStringLiteral(".txt")
                                     << QStringLiteral("ab.txt");
    }

    void plainFileNameFitsTheFileSystem()
    {
        QFETCH(QString, name);
        QFETCH(QString, plain);
        QCOMPARE(plainFileName(name), plain);
        QVERIFY(plain.toUtf8().size() <= 255);
        QCOMPARE(plainFileName(plain), plain);
        QTemporaryDir folder;
        QFile file(folder.filePath(plain));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }

    void pointFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPointF>("point");
        QTest::newRow("blanks") << "{1.5 , -2}" << QPointF(1.5, -2);
        QTest::newRow("compact") << "{3,4}" << QPointF(3, 4);
        QTest::newRow("parentheses") << "(1,2)" << QPointF(0, 0);
        QTest::newRow("three values") << "{1,2,3}" << QPointF(0, 3);
        QTest::newRow("surrounded") << "x{3,4}y" << QPointF(3, 4);
        QTest::newRow("exponent") << "{1.23457e+06,0.1}" << QPointF(1234570, 0.1);
        QTest::newRow("not numbers") << "{a,b}" << QPointF(0, 0);
        QTest::newRow("comma decimal") << "{1,5;2}" << QPointF(1, 0);
        QTest::newRow("empty") << "" << QPointF(0, 0);
    }

    void pointFromString()
    {
        QFETCH(QString, text);
        QFETCH(QPointF, point);
        QCOMPARE(::pointFromString(text), point);
    }

    void pointToString_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << QPointF(1.5, 2) << "{1.5,2}";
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

ORBICASTER_TEST_MAIN(TestJsonHelpers, QCoreApplication)

#include "tst_jsonhelpers.moc"
