// The main module's theme singletons from the compiled-in bundle, as the screens meet them: loaded
// through the "qrc:/" import path on the test display, switched by the stored theme index, the
// system's window colour and a theme file, and seen in a real window's pixels. Any QML warning
// fails the test.

#include "ApplicationSettingsManager.h"
#include "MainModuleSetup.h"
#include "TestEnvironment.h"
#include "ThemeManager.h"

#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>

namespace {

// Each test loads the theme and settings singletons in a fresh QML engine and compares their
// properties, or a window's pixels, with the values expected for a stored index, window colour or
// theme file. The inputs are prepared first, then create() builds the engine and a root object,
// whose two properties give theme() and settings() their objects. Messages pass through a
// process-wide handler into a shared list, which init() empties before a test and cleanup()
// requires to be empty after it.
const QColor lightBase("#ffffff");
const QColor darkBase("#1d2730");
const QColor lightWindow("#efefef");
const QColor darkWindow("#202020");

// Qt may call a message handler from whichever thread logs, so the list is touched only under this
// lock.
QMutex warningsLock;
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Debug and info output is let through uncounted; warnings and more severe messages are
    // recorded.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        QMutexLocker locker(&warningsLock);
        warnings.append(message);
    }
    // The message is still passed on after the lock is released, so it also reaches the normal
    // test output.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Hands over the messages gathered so far and leaves the list empty in one locked step, so no
// message is lost or reported twice.
QStringList takeWarnings()
{
    QMutexLocker locker(&warningsLock);
    return std::exchange(warnings, {});
}

// The fill that the SVG style gives one CSS class.
QColor styleFill(const QObject *theme, const char *styleClass)
{
    // A missing class or a missing fill ends in an invalid QColor, which fails the comparison with
    // a real colour instead of crashing.
    const QVariantMap style = theme->property("svgStyle").toMap();
    return style.value(QLatin1String(styleClass)).toMap().value(QStringLiteral("fill")).value<QColor>();
}

// Binding both singletons to properties makes the engine create them and gives the C++ side a way
// to reach them.
const char *probeSource = R"(
import QtQuick 2.15
import orbicasterbase 1.0
QtObject {
    property QtObject theme: OrbicasterTheme
    property QtObject settings: ThemeSettings
}
)";

}

class TestOrbicasterTheme : public QObject
{
    Q_OBJECT

private:
    // The interface's QML as the program loads it: a fresh engine, so fresh singletons.
    QObject *create(const char *source)
    {
        // Theme and settings objects belong to the engine, so settings must be stored before this
        // call if a test wants to see them read at start-up.
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(source, QUrl::fromLocalFile(QStringLiteral("probe.qml")));
        m_root.reset(component.create());
        // The error text is logged as a warning, so it is also collected and shown again by
        // cleanup().
        if (!m_root)
            qWarning() << component.errorString();
        return m_root.get();
    }

    // Valid only after create() has succeeded, since m_root is dereferenced unchecked; the cast
    // gives null if the singleton is not a ThemeManager.
    ThemeManager *theme() const { return qobject_cast<ThemeManager *>(m_root->property("theme").value<QObject *>()); }
    QObject *settings() const { return m_root->property("settings").value<QObject *>(); }

    // Changes just the Active group's window colour and keeps the rest of the application palette.
    static void setWindowColor(const QColor &color)
    {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::Active, QPalette::Window, color);
        QGuiApplication::setPalette(palette);
    }

    static QVariant storedSetting(const QString &key) { return ApplicationSettingsManager::instance()->value(key); }

    // Declared before m_root so that the root object is destroyed first, while its engine still
    // exists.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QPalette m_palette;
    QTemporaryDir m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        registerMainModule();
        // Saved before any test changes it; cleanup() puts this palette back each time.
        m_palette = QGuiApplication::palette();
        previousHandler = qInstallMessageHandler(collectWarnings);
    }

    void init()
    {
        // Removing the keys, rather than writing 0, gives every test the state of a first start,
        // which some rows rely on.
        ApplicationSettingsManager::instance()->remove(QStringLiteral("themeIndex"));
        ApplicationSettingsManager::instance()->remove(QStringLiteral("themePath"));
        setWindowColor(lightWindow);
        takeWarnings();
    }

    void cleanup()
    {
        // The root goes before its engine, and both go before the palette is restored, so no live
        // theme reacts to that change. Warnings are taken last to include those raised during
        // teardown.
        m_root.reset();
        m_engine.reset();
        QGuiApplication::setPalette(m_palette);
        const QStringList seen = takeWarnings();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    void singletonsLoad()
    {
        QVERIFY(create(probeSource));
        QVERIFY(theme());
        QVERIFY(settings());

        QCOMPARE(theme()->property("fontFamilyMain").toString(), QStringLiteral("Montserrat"));
        // Every weight comes from the Fonts bundle and makes the one family.
        for (const char *loader : {"fontThin", "fontRegular", "fontMedium", "fontSemiBold", "fontBold"}) {
            QObject *font = theme()->property(loader).value<QObject *>();
            QVERIFY2(font, loader);
            // Fonts may finish loading later, so the status is polled for up to 20 seconds.
            QTRY_COMPARE_WITH_TIMEOUT(font->property("status").toInt(), 1, 20000); // FontLoader.Ready
            QCOMPARE(font->property("name").toString(), QStringLiteral("Montserrat"));
        }
        QVERIFY(QFontDatabase().families().contains(QStringLiteral("Montserrat")));
        QCOMPARE(theme()->property("baseColor").value<QColor>(), lightBase);
        QCOMPARE(theme()->property("windowDark").toBool(), false);
        QCOMPARE(theme()->property("canvasAspectRatio").toDouble(), 6400.0 / 3900.0);
        QCOMPARE(styleFill(theme(), "primary"), QColor("#06a5d5"));
        QCOMPARE(settings()->property("themeSelections").toStringList(), QStringList({"Auto", "Light", "Dark"}));
        QCOMPARE(settings()->property("themeIndex").toInt(), 0);
        QCOMPARE(settings()->property("autoDarkMode").toBool(), true);

        // A misspelt key of the dark theme would quietly become a dynamic property instead.
        QFile dark(QStringLiteral(":/orbicasterbase/darkTheme.json"));
        QVERIFY(dark.open(QIODevice::ReadOnly));
        const QJsonObject darkValues = QJsonDocument::fromJson(dark.readAll()).object();
        // The exact count also guards the loop below: a file that failed to parse would give an
        // empty object and the loop would pass without checking a key. Adding or removing a dark
        // theme key means changing this number.
        QCOMPARE(darkValues.size(), 34);
        const QVariantMap themeValues = theme()->snapshot();
        for (const QString &key : darkValues.keys())
            QVERIFY2(themeValues.contains(key), qPrintable(key));
    }

    // The greys bracket the limit and the two transparent rows show that only zero alpha exempts
    // black. Yellow needs weighted channels: an equal mean would give 1 - 2/3 = 0.33, above 0.3
    // and therefore dark.
    void darkColorThreshold_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("dark");

        QTest::newRow("black") << QColor(Qt::black) << true;
        QTest::newRow("white") << QColor(Qt::white) << false;
        // 1 - 178/255 is just above 0.3, 1 - 179/255 just below.
        QTest::newRow("grey 178") << QColor(178, 178, 178) << true;
        QTest::newRow("grey 179") << QColor(179, 179, 179) << false;
        QTest::newRow("transparent black") << QColor(0, 0, 0, 0) << false;
        QTest::newRow("nearly transparent black") << QColor(0, 0, 0, 1) << true;
        // The channels weigh differently: yellow is light, while pure green and blue count as dark.
        QTest::newRow("yellow") << QColor(255, 255, 0) << false;
        QTest::newRow("green") << QColor(0, 255, 0) << true;
        QTest::newRow("blue") << QColor(0, 0, 255) << true;
        QTest::newRow("dark theme base") << darkBase << true;
    }

    void darkColorThreshold()
    {
        QFETCH(QColor, color);
        QFETCH(bool, dark);
        QVERIFY(create(probeSource));
        QVariant result;
        // A QML function with untyped parameters takes and returns QVariant, so the colour is
        // wrapped; passing a plain QColor argument would not match the method.
        QVERIFY(QMetaObject::invokeMethod(settings(), "isDarkColor", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, QVariant::fromValue(color))));
        QCOMPARE(result.toBool(), dark);
    }

    void themeIndexChoosesTheme_data()
    {
        QTest::addColumn<QVariant>("storedIndex");
        QTest::addColumn<QColor>("windowColor");
        QTest::addColumn<bool>("dark");

        // An invalid QVariant stands for a key that is absent from the store.
        QTest::newRow("nothing stored, light window") << QVariant() << lightWindow << false;
        QTest::newRow("nothing stored, dark window") << QVariant() << darkWindow << true;
        QTest::newRow("auto, light window") << QVariant(0) << lightWindow << false;
        QTest::newRow("auto, dark window") << QVariant(0) << darkWindow << true;
        QTest::newRow("auto, transparent window") << QVariant(0) << QColor(0, 0, 0, 0) << false;
        QTest::newRow("light, dark window") << QVariant(1) << darkWindow << false;
        QTest::newRow("dark, light window") << QVariant(2) << lightWindow << true;
        // The settings page stores numbers as texts.
        QTest::newRow("dark as text") << QVariant(QStringLiteral("2")) << lightWindow << true;
        // An unknown index is neither Auto nor Dark: the light theme is used even though the
        // window is dark.
        QTest::newRow("out of range, dark window") << QVariant(7) << darkWindow << false;
        QTest::newRow("negative, dark window") << QVariant(-1) << darkWindow << false;
    }

    void themeIndexChoosesTheme()
    {
        QFETCH(QVariant, storedIndex);
        QFETCH(QColor, windowColor);
        QFETCH(bool, dark);

        if (storedIndex.isValid())
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("themeIndex"), storedIndex);
        // Set before the engine exists, so this checks the theme chosen at start-up, not a later
        // switch.
        setWindowColor(windowColor);
        QVERIFY(create(probeSource));

        // The index is reported as stored, without clamping: 7 stays 7 and -1 stays -1, while the
        // text "2" reads as 2.
        QCOMPARE(settings()->property("themeIndex").toInt(), storedIndex.isValid() ? storedIndex.toInt() : 0);
        // An invalid QVariant converts to 0, so the rows with nothing stored expect automatic mode
        // as well.
        QCOMPARE(settings()->property("autoDarkMode").toBool(), storedIndex.toInt() == 0);
        QCOMPARE(theme()->property("baseColor").value<QColor>(), dark ? darkBase : lightBase);
        QCOMPARE(theme()->property("windowDark").toBool(), dark);
        QCOMPARE(theme()->property("positiveColor").value<QColor>(), QColor(dark ? "#02aa4a" : "#118c5a"));
        // Icons follow: their style takes the theme's colours.
        QCOMPARE(styleFill(theme(), "base"), dark ? darkBase : lightBase);
    }

    void themeFollowsChanges()
    {
        QVERIFY(create(probeSource));
        // A lambda, because the polling macros must read the property anew on each try.
        const auto baseColor = [this] { return theme()->property("baseColor").value<QColor>(); };
        QCOMPARE(baseColor(), lightBase);

        // Auto follows the system's window colour while the program runs.
        setWindowColor(darkWindow);
        QTRY_COMPARE_WITH_TIMEOUT(baseColor(), darkBase, 20000);
        setWindowColor(lightWindow);
        QTRY_COMPARE_WITH_TIMEOUT(baseColor(), lightBase, 20000);

        // A choice on the settings page switches at once and is kept for the next start.
        QVERIFY(settings()->setProperty("themeIndex", 2));
        // Compared without waiting, unlike the palette changes above: setting the index must have
        // switched the theme by the time setProperty returns.
        QCOMPARE(baseColor(), darkBase);
        QCOMPARE(storedSetting(QStringLiteral("themeIndex")).toInt(), 2);
        QCOMPARE(settings()->property("autoDarkMode").toBool(), false);
        // Light after dark: no value of the dark theme lingers.
        QVERIFY(settings()->setProperty("themeIndex", 1));
        // Compares the whole map, so a single value left over from the dark theme fails here even
        // if the base colour is right.
        QCOMPARE(theme()->snapshot(), theme()->defaults());
        QCOMPARE(storedSetting(QStringLiteral("themeIndex")).toInt(), 1);
        setWindowColor(darkWindow);
        QCOMPARE(baseColor(), lightBase);
    }

    // The file sets just two values, a colour and a number, so the remaining ones reveal which
    // theme lies beneath it.
    void themeFileWins()
    {
        const QString path = m_folder.filePath(QStringLiteral("theme.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"baseColor\": \"#123456\", \"headerHeight\": 64}");
        // Closing flushes the text to disk before the theme reads it.
        file.close();
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("themePath"), path);
        // Dark is stored as well, so the file has to win over an explicit choice and not merely
        // over the default.
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("themeIndex"), 2);

        QVERIFY(create(probeSource));
        QCOMPARE(theme()->path(), path);
        QCOMPARE(theme()->property("baseColor").value<QColor>(), QColor("#123456"));
        QCOMPARE(theme()->property("headerHeight").toInt(), 64);
        // The file is laid over the light defaults, not over the dark theme.
        QCOMPARE(theme()->property("windowDark").toBool(), false);
        QCOMPARE(theme()->property("primaryTextColor").value<QColor>(),
                 theme()->defaults().value(QStringLiteral("primaryTextColor")).value<QColor>());
    }

    void windowShowsThemeColour()
    {
        // The root is a window here, but it carries the same two properties as the probe, so
        // settings() works on it too. The margins leave the rectangle covering x 20 to 220 and y
        // 20 to 140.
        QObject *root = create(R"(
            import QtQuick 2.15
            import QtQuick.Window 2.15
            import orbicasterbase 1.0
            Window {
                width: 240
                height: 160
                visible: true
                color: "black"
                property QtObject theme: OrbicasterTheme
                property QtObject settings: ThemeSettings
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 20
                    color: OrbicasterTheme.baseColor
                    radius: OrbicasterTheme.moduleCornerRadius
                }
            }
        )");
        // A failed create() returns null, which the cast passes on to the check below.
        auto *window = qobject_cast<QQuickWindow *>(root);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        // Point (120, 80) is the centre of the 240 by 160 window, well away from the rounded
        // corners. Each call grabs a new frame, so polling sees the repaint.
        const auto shown = [window] { return window->grabWindow().pixelColor(120, 80).name(); };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), lightBase.name(), 20000);

        QVERIFY(settings()->setProperty("themeIndex", 2));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), darkBase.name(), 20000);
        // Point (5, 5) lies in the 20 pixel margin, so it must keep the window's own black after
        // the theme switch.
        QCOMPARE(window->grabWindow().pixelColor(5, 5).name(), QStringLiteral("#000000"));

        QVERIFY(settings()->setProperty("themeIndex", 1));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), lightBase.name(), 20000);
    }
};

// Palettes, fonts and windows need a QGuiApplication; a QCoreApplication would not do.
ORBICASTER_TEST_MAIN(TestOrbicasterTheme, QGuiApplication)

#include "tst_orbicastertheme.moc"
