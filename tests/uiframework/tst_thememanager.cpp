// ThemeManager as QML uses it: a theme declared in QML over the registered base type, loaded from
// and saved to theme files in a temporary folder.

#include "CapturedLog.h"
#include "TestEnvironment.h"
#include "ThemeManager.h"
#include "UiFrameworkRegistration.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Object-typed values (a font loader, a plain object) next to values of built-in types; the
// style map follows a colour through its binding, as the program's SVG style does. Texts are in
// single quotes: moc loses its way in a raw string that holds a double quote followed by "#".
const char *themeSource = R"(
import QtQuick 2.15
import QmlUiFramework 1.0
ThemeManager {
    path: themeFilePath
    property color baseColor: '#ffffff'
    property color shadowColor: '#40000000'
    property real highlightFactor: 1.1
    property int margin: 10
    property bool windowDark: false
    property string logoPath: 'qrc:/ui_assets/logo.svg'
    property size canvasSize: Qt.size(6400, 3900)
    property var style: ({ "base": { "fill": baseColor } })
    property FontLoader fontRegular: FontLoader { name: "Montserrat" }
    property QtObject holder: QtObject { objectName: "holder" }
}
)";

QColor colorOf(const QObject *theme, const char *name)
{
    return theme->property(name).value<QColor>();
}

QColor styleFill(const QObject *theme)
{
    const QVariantMap style = theme->property("style").toMap();
    return style.value(QStringLiteral("base")).toMap().value(QStringLiteral("fill")).value<QColor>();
}

}

class TestThemeManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ThemeManager> createTheme(const QString &path = QString())
    {
        QQmlComponent component(m_engine.get());
        component.setData(themeSource, QUrl::fromLocalFile(QStringLiteral("theme.qml")));
        // The path arrives before completion, as a binding in a theme's QML would give it.
        auto *context = new QQmlContext(m_engine.get(), m_engine.get());
        context->setContextProperty(QStringLiteral("themeFilePath"), path);
        std::unique_ptr<ThemeManager> theme(qobject_cast<ThemeManager *>(component.create(context)));
        if (!theme)
            qWarning() << component.errorString();
        return theme;
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return QString();
        return path;
    }

    static QJsonObject savedObject(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    std::unique_ptr<QQmlEngine> m_engine;
    QTemporaryDir m_folder;
    std::shared_ptr<CapturedLog> m_log;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        registerUiFrameworkQmlTypes();
        m_log = CapturedLog::attach();
    }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_log->clear();
    }

    void cleanup() { m_engine.reset(); }

    void loadAppliesFileAndDefaultsComeBack()
    {
        auto theme = createTheme();
        QVERIFY(theme);
        const QString dark = writeFile(QStringLiteral("dark.json"), "{\"baseColor\": \"#1d2730\", \"margin\": 12}");

        theme->load(dark);
        QCOMPARE(colorOf(theme.get(), "baseColor"), QColor("#1d2730"));
        QCOMPARE(theme->property("margin").toInt(), 12);
        QCOMPARE(styleFill(theme.get()), QColor("#1d2730"));
        // Loading from a path is no change of the theme's own file.
        QCOMPARE(theme->path(), QString());

        theme->loadDefaults();
        QCOMPARE(colorOf(theme.get(), "baseColor"), QColor("#ffffff"));
        QCOMPARE(theme->property("margin").toInt(), 10);
        QCOMPARE(theme->snapshot(), theme->defaults());

        // Applying values from C++ leaves the style's binding to the colours in place, or the next
        // theme would leave every icon in the old colours.
        theme->load(dark);
        QCOMPARE(styleFill(theme.get()), QColor("#1d2730"));

        // Nothing to load: the theme stays.
        theme->load();
        theme->load(QString());
        QCOMPARE(colorOf(theme.get(), "baseColor"), QColor("#1d2730"));
    }

    void componentCompletionLoadsPath()
    {
        const QString path = writeFile(QStringLiteral("user.json"), "{\"shadowColor\": \"#80102030\"}");
        auto theme = createTheme(path);
        QVERIFY(theme);
        QCOMPARE(theme->path(), path);
        QCOMPARE(colorOf(theme.get(), "shadowColor"), QColor("#80102030"));
        // The defaults are what the QML declares, not what the file gave.
        QCOMPARE(theme->defaults().value(QStringLiteral("shadowColor")).value<QColor>(), QColor("#40000000"));
        theme->loadDefaults();
        QCOMPARE(colorOf(theme.get(), "shadowColor"), QColor("#40000000"));
    }

    void saveWritesOnlyChangedValues()
    {
        auto theme = createTheme();
        QVERIFY(theme);
        const QString path = m_folder.filePath(QStringLiteral("saved.json"));

        theme->save(path);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("{}"));
        saved.close();

        theme->setProperty("margin", 12);
        theme->save(path);
        QCOMPARE(savedObject(path), QJsonObject({{QStringLiteral("margin"), 12}}));

        // What is saved reads back the same into a fresh theme, translucent colours included.
        theme->setProperty("baseColor", QColor("#80123456"));
        theme->setProperty("highlightFactor", 1.25);
        theme->setProperty("windowDark", true);
        theme->setProperty("logoPath", QStringLiteral("qrc:/ui_assets/other.svg"));
        theme->setPath(path);
        theme->save();
        const QJsonObject written = savedObject(path);
        QCOMPARE(written.value(QStringLiteral("baseColor")).toString(), QStringLiteral("#80123456"));
        QCOMPARE(written.keys(), QStringList({"baseColor", "highlightFactor", "logoPath", "margin", "windowDark"}));

        const QVariantMap values = theme->snapshot();
        auto fresh = createTheme();
        QVERIFY(fresh);
        fresh->load(path);
        QCOMPARE(fresh->snapshot(), values);

        // Neither an empty path nor an empty path property writes anywhere.
        const QStringList before = QDir(m_folder.path()).entryList();
        fresh->save(QString());
        fresh->save();
        QCOMPARE(QDir(m_folder.path()).entryList(), before);
    }

    void unknownKeyBecomesDynamicProperty()
    {
        auto theme = createTheme();
        QVERIFY(theme);
        const QVariantMap before = theme->snapshot();
        theme->load(writeFile(QStringLiteral("extra.json"), "{\"accentGlow\": \"#ff00ff\", \"glowRadius\": 7}"));

        QCOMPARE(theme->property("accentGlow").toString(), QStringLiteral("#ff00ff"));
        QCOMPARE(theme->property("glowRadius").toInt(), 7);
        QVERIFY(theme->dynamicPropertyNames().contains("glowRadius"));
        QCOMPARE(theme->snapshot(), before);
    }

    void objectValuesAreNoThemeValues()
    {
        auto theme = createTheme();
        QVERIFY(theme);
        QObject *font = theme->property("fontRegular").value<QObject *>();
        QObject *holder = theme->property("holder").value<QObject *>();
        QVERIFY(font && holder);

        // A JavaScript object in a "var" property reaches C++ as a script value, not as a map: the
        // style is derived from the colours and follows them rather than being saved.
        for (const QVariantMap &values : {theme->snapshot(), theme->defaults()}) {
            QVERIFY(!values.contains(QStringLiteral("fontRegular")));
            QVERIFY(!values.contains(QStringLiteral("holder")));
            QVERIFY(!values.contains(QStringLiteral("style")));
            QVERIFY(values.contains(QStringLiteral("canvasSize")));
            QVERIFY(values.contains(QStringLiteral("baseColor")));
        }

        // A file cannot take them away either: a null would leave the screens without a font.
        theme->load(writeFile(QStringLiteral("objects.json"), R"({"fontRegular": null, "holder": "x"})"));
        QCOMPARE(theme->property("fontRegular").value<QObject *>(), font);
        QCOMPARE(theme->property("holder").value<QObject *>(), holder);
        QVERIFY(m_log->contains(QStringLiteral("fontRegular is not a theme value")));
    }

    // A theme file may not say where the theme is saved, nor rename the object.
    void fileCannotRedirectTheTheme()
    {
        const QString own = m_folder.filePath(QStringLiteral("own.json"));
        const QString elsewhere = m_folder.filePath(QStringLiteral("elsewhere.json"));
        auto theme = createTheme(own);
        QVERIFY(theme);
        theme->setObjectName(QStringLiteral("theme"));
        QSignalSpy pathChanges(theme.get(), &ThemeManager::pathChanged);

        QJsonObject file{{QStringLiteral("path"), elsewhere},
                         {QStringLiteral("objectName"), QStringLiteral("intruder")},
                         {QStringLiteral("margin"), 14}};
        // A NUL would cut the name handed on to "path".
        file.insert(QStringLiteral("path") + QChar(0) + QStringLiteral("x"), elsewhere);
        QByteArray text = QJsonDocument(file).toJson(QJsonDocument::Compact);
        // Half a surrogate pair has no place in the local encoding, which would drop it: no
        // other key may arrive at "margin" that way.
        text.replace("{", "{\"margin\\ud800\": 99, ");
        theme->load(writeFile(QStringLiteral("redirect.json"), text));

        QCOMPARE(theme->property("margin").toInt(), 14);
        QCOMPARE(theme->path(), own);
        QCOMPARE(theme->objectName(), QStringLiteral("theme"));
        QCOMPARE(pathChanges.count(), 0);
        QVERIFY(m_log->contains(QStringLiteral("path is not a theme value")));

        theme->save();
        QVERIFY(QFile::exists(own));
        QVERIFY(!QFile::exists(elsewhere));
    }

    void badFileLeavesTheme_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("logged");

        // An empty name stands for a file that is not there.
        QTest::newRow("missing file") << QString() << QByteArray() << "cannot be read";
        QTest::newRow("folder") << QStringLiteral("folder") << QByteArray() << "cannot be read";
        QTest::newRow("empty file") << QStringLiteral("empty.json") << QByteArray() << "is not valid JSON";
        QTest::newRow("cut short") << QStringLiteral("cut.json") << QByteArray("{\"baseColor\": \"#1d27")
                                   << "is not valid JSON";
        QTest::newRow("array") << QStringLiteral("array.json") << QByteArray("[{\"baseColor\": \"#1d2730\"}]")
                               << "holds no JSON object";
        QTest::newRow("plain value") << QStringLiteral("value.json") << QByteArray("\"#1d2730\"")
                                     << "is not valid JSON";
        QTest::newRow("no colour") << QStringLiteral("typo.json") << QByteArray("{\"baseColor\": \"#1d273\"}")
                                   << "baseColor cannot take";
        QTest::newRow("list for a colour")
            << QStringLiteral("list.json") << QByteArray(R"({"baseColor": [29, 39, 48]})") << "baseColor cannot take";
    }

    void badFileLeavesTheme()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, logged);

        auto theme = createTheme();
        QVERIFY(theme);
        theme->setProperty("margin", 12);
        const QVariantMap before = theme->snapshot();

        QString path = m_folder.filePath(QStringLiteral("absent.json"));
        if (name == QLatin1String("folder")) {
            path = m_folder.filePath(name);
            QVERIFY(QDir().mkpath(path));
        } else if (!name.isEmpty()) {
            path = writeFile(name, content);
        }
        theme->load(path);

        QCOMPARE(theme->snapshot(), before);
        QVERIFY2(m_log->contains(logged), qPrintable(m_log->lines().join(QLatin1Char('\n'))));
    }
};

ORBICASTER_TEST_MAIN(TestThemeManager, QGuiApplication)

#include "tst_thememanager.moc"
