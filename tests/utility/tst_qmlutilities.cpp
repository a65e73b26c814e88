/*
 * Exercises the helper objects offered to QML for settings, user name, clipboard, commands, uuids
 * and debug output, first by C++ calls and then through expressions run by a QML engine. The
 * settings tests share one ApplicationSettingsManager, so the C++ ones draw a new key for each
 * row. To look at the store itself they call sync() and read through a separate QSettings. The
 * platform is chosen during static initialization, since it must be settled before the application
 * object exists.
 */
#include "ApplicationSettingsManager.h"
#include "CommonAccess.h"
#include "DefaultsAccess.h"
#include "QmlDebug.h"
#include "ScreenDisplayInfo.h"
#include "TestEnvironment.h"
#include "Uuid.h"
#include "VolumeInfoDef.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Checked while compiling, so a lost meta-type declaration stops the build instead of showing up
// at run time.
static_assert(QMetaTypeId2<VolumeInfoDef>::Defined, "VolumeInfoDef must be known to the meta-type system");

namespace {

// Without a display the xcb platform would abort before any test runs; offscreen lets the
// settings tests run and the display-bound ones skip.
const bool platformChosen = [] {
    // An empty DISPLAY counts as missing. In that case any QT_QPA_PLATFORM set by the caller is
    // overwritten.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The value itself is not used; the constant exists so that the lambda runs before main()
    // creates the QGuiApplication, which reads the variable.
    return true;
}();

// Tests the same condition as the platform choice above, so a test skips exactly when offscreen
// was picked.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

}

class TestQmlUtilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedGetters_data();
    void typedGetters();
    void overrideWinsOverStoredValue();
    void variantMapRoundTrip();
    void systemUsername_data();
    void systemUsername();
    void qmlReachesInvokables_data();
    void qmlReachesInvokables();

    void commonAccessForwards();
    void uuidTexts();
    void qmlDebugStoresAndPrints_data();
    void qmlDebugStoresAndPrints();

private:
    // The counter runs on across tests and data rows (test/key1, test/key2 and so on), so a value
    // stored by one row cannot make the "absent" row of another find something.
    int m_keyNumber = 0;
    QString freshKey() { return QStringLiteral("test/key%1").arg(++m_keyNumber); }
};

void TestQmlUtilities::typedGetters_data()
{
    // QML stores numbers and booleans as texts through setDefaultValue; a null text leaves the
    // key absent.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<int>("asIntDefault5");
    QTest::addColumn<double>("asDoubleDefault2_5");
    QTest::addColumn<QString>("asString");
    QTest::addColumn<QString>("asStringDefault");

    // Only a missing key brings the caller's defaults into play: 5, 2.5 and "fallback". The rows
    // below all store something.
    QTest::newRow("absent") << QString() << false << 0 << 5 << 2.5 << QString() << QStringLiteral("fallback");
    QTest::newRow("false") << QStringLiteral("false") << false << 0 << 0 << 0.0 << QStringLiteral("false")
                           << QStringLiteral("false");
    QTest::newRow("0") << QStringLiteral("0") << false << 0 << 0 << 0.0 << QStringLiteral("0") << QStringLiteral("0");
    // Stored empty text counts as present, so the int getter gives 0 and not the default 5.
    QTest::newRow("empty") << QStringLiteral("") << false << 0 << 0 << 0.0 << QString() << QString();
    QTest::newRow("true") << QStringLiteral("true") << true << 0 << 0 << 0.0 << QStringLiteral("true")
                          << QStringLiteral("true");
    // Text other than "false", "0" or empty reads as true, even when it is no number and the
    // numeric getters give 0.
    QTest::newRow("other text") << QStringLiteral("x") << true << 0 << 0 << 0.0 << QStringLiteral("x")
                                << QStringLiteral("x");
    QTest::newRow("number") << QStringLiteral("7000") << true << 7000 << 7000 << 7000.0 << QStringLiteral("7000")
                            << QStringLiteral("7000");
    // "0.25" is not a whole number, so the int getter yields 0 and, the key being present, not the
    // default 5.
    QTest::newRow("real") << QStringLiteral("0.25") << true << 0 << 0 << 0.25 << QStringLiteral("0.25")
                          << QStringLiteral("0.25");
    QTest::newRow("not a number") << QStringLiteral("abc") << true << 0 << 0 << 0.0 << QStringLiteral("abc")
                                  << QStringLiteral("abc");
}

void TestQmlUtilities::typedGetters()
{
    QFETCH(QString, stored);
    DefaultsAccess defaults;
    const QString key = freshKey();
    if (!stored.isNull())
        defaults.setDefaultValue(key, stored);

    QTEST(defaults.getBoolDefault(key), "asBool");
    QTEST(defaults.getIntDefault(key), "asInt");
    QTEST(defaults.getIntDefault(key, 5), "asIntDefault5");
    QTEST(defaults.getDoubleDefault(key, 2.5), "asDoubleDefault2_5");
    // QTEST requires the value to have exactly the column's type, so sharing the double column
    // works only as long as getFloatDefault returns a double.
    QTEST(defaults.getFloatDefault(key, 2.5), "asDoubleDefault2_5");
    QTEST(defaults.getStringDefault(key), "asString");
    QTEST(defaults.getStringDefault(key, QStringLiteral("fallback")), "asStringDefault");
}

void TestQmlUtilities::overrideWinsOverStoredValue()
{
    DefaultsAccess defaults;
    const QString key = freshKey();
    // The override comes first, so the later write has to leave it in force. It is not removed
    // afterwards, which is one more reason not to reuse the key.
    ApplicationSettingsManager::instance()->setOverride(key, QStringLiteral("from command line"));
    defaults.setDefaultValue(key, QStringLiteral("written"));

    QCOMPARE(defaults.getStringDefault(key), QStringLiteral("from command line"));
    QCOMPARE(defaults.getStringDefault(key, QStringLiteral("fallback")), QStringLiteral("from command line"));

    // The write reached the persistent store, behind the override.
    ApplicationSettingsManager::instance()->sync();
    // A plain QSettings is used because the manager would answer this key with the override and
    // hide what was written.
    QCOMPARE(QSettings().value(key).toString(), QStringLiteral("written"));
}

void TestQmlUtilities::variantMapRoundTrip()
{
    DefaultsAccess defaults;
    const QString key = freshKey();
    const QVariantMap map {{QStringLiteral("port"), 9001}, {QStringLiteral("name"), QStringLiteral("hub")}};

    // Must run before the write below, while the key is still absent and the default comes back.
    QCOMPARE(defaults.getVariantDefault(key, QStringLiteral("fallback")), QVariant(QStringLiteral("fallback")));
    defaults.setVariantDefaultValue(key, map);
    ApplicationSettingsManager::instance()->sync();
    QCOMPARE(defaults.getVariantDefault(key, QVariant()).toMap(), map);
    QCOMPARE(QSettings().value(key).toMap(), map);
}

void TestQmlUtilities::systemUsername_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QString>("expected");

    QTest::newRow("USER set") << QByteArray("alice") << QByteArray("bob") << QStringLiteral("alice");
    // An empty USER is treated like a missing one, and USERNAME takes its place.
    QTest::newRow("USER empty") << QByteArray() << QByteArray("bob") << QStringLiteral("bob");
    QTest::newRow("neither") << QByteArray() << QByteArray() << QString();
}

void TestQmlUtilities::systemUsername()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, username);
    // Both variables belong to the whole process, so they are saved here and put back before the
    // result is checked.
    const QByteArray savedUser = qgetenv("USER");
    const QByteArray savedUsername = qgetenv("USERNAME");
    qputenv("USER", user);
    qputenv("USERNAME", username);

    const QString result = DefaultsAccess().getSystemDefaultUsername();

    qputenv("USER", savedUser);
    qputenv("USERNAME", savedUsername);
    // The comparison comes last because a failing QTEST returns at once; placed before the
    // restore, it would leave the altered environment to later tests.
    QTEST(result, "expected");
}

void TestQmlUtilities::qmlReachesInvokables_data()
{
    // QML picks overloads by argument count and converts what it passes to the declared types.
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("expected");

    // The comma operator runs the write first and yields the value of the read, so one expression
    // covers the round trip.
    QTest::newRow("number stored as text reads back as int")
        << QStringLiteral("defaults.setDefaultValue('qml/port', 7000), defaults.getIntDefault('qml/port')")
        << QVariant(7000);
    QTest::newRow("false stored as text reads back false")
        << QStringLiteral("defaults.setDefaultValue('qml/flag', false), defaults.getBoolDefault('qml/flag')")
        << QVariant(false);
    // The key qml/absent must stay unwritten in all rows, or the default would no longer be
    // returned.
    QTest::newRow("int overload with default") << QStringLiteral("defaults.getIntDefault('qml/absent', 5)")
                                               << QVariant(5);
    QTest::newRow("string overload with default")
        << QStringLiteral("defaults.getStringDefault('qml/absent', 'fallback')") << QVariant(QStringLiteral("fallback"));
    QTest::newRow("variant map") << QStringLiteral("defaults.setVariantDefaultValue('qml/map', {a: 'b'}), "
                                                   "defaults.getVariantDefault('qml/map', null).a")
                                 << QVariant(QStringLiteral("b"));
    // 36 characters are 32 hex digits plus 4 hyphens, without braces.
    QTest::newRow("uuid") << QStringLiteral("uuid.create().length") << QVariant(36);
    QTest::newRow("debug property") << QStringLiteral("qmlDebug.debug = 'from qml', qmlDebug.debug")
                                    << QVariant(QStringLiteral("from qml"));
    // The test supplies screenWidth from the same display object, so the row holds for any screen
    // size.
    QTest::newRow("display frame") << QStringLiteral("display.frame().width === screenWidth") << QVariant(true);
}

void TestQmlUtilities::qmlReachesInvokables()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, expected);

    QQmlEngine engine;
    DefaultsAccess defaults;
    Uuid uuid;
    QmlDebug qmlDebug;
    // The scoped pointer takes over the returned display object and deletes it at the end of the
    // row.
    QScopedPointer<DisplayInfo> display(DisplayInfo::primaryDisplay());
    // setContextProperty does not take ownership, so these locals have to stay alive until the
    // expression has been evaluated.
    engine.rootContext()->setContextProperty(QStringLiteral("defaults"), &defaults);
    engine.rootContext()->setContextProperty(QStringLiteral("uuid"), &uuid);
    engine.rootContext()->setContextProperty(QStringLiteral("qmlDebug"), &qmlDebug);
    engine.rootContext()->setContextProperty(QStringLiteral("display"), display.data());
    engine.rootContext()->setContextProperty(QStringLiteral("screenWidth"), display->frame().width());
    // An expected message that never arrives fails the test, so it is announced only for the row
    // that prints, and before the evaluation.
    if (expression.contains(QLatin1String("qmlDebug")))
        QTest::ignoreMessage(QtDebugMsg, "from qml");

    QQmlExpression qml(engine.rootContext(), nullptr, expression);
    const QVariant result = qml.evaluate();
    // Checked before the result, so a script error is reported with its own text instead of as a
    // puzzling value mismatch.
    QVERIFY2(!qml.hasError(), qPrintable(qml.error().toString()));
    QCOMPARE(result, expected);
}

void TestQmlUtilities::commonAccessForwards()
{
    // Skips the whole test, including the command part further down, which does not use the
    // clipboard.
    if (!hasDisplay())
        QSKIP("the clipboard needs DISPLAY");

    CommonAccess common;
    common.copyToClipboard(QStringLiteral("copied text"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied text"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("started"));
    // With sh -c the argument after the script becomes $0, so the marker path needs no splicing
    // into the script, and the quotes keep a path with spaces whole.
    common.sendCommand(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo ran > \"$0\""), marker});
    // Polls for up to ten seconds, so the command may still be running when sendCommand returns.
    // The size is checked too, because the shell creates the file for the redirection before echo
    // writes to it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && QFile(marker).size() > 0, 10000);
}

void TestQmlUtilities::uuidTexts()
{
    Uuid uuid;
    const QString first = uuid.create();
    const QString second = uuid.create();
    // The anchors rule out the braces that QUuid::toString() adds by default, and only lowercase
    // hex digits match.
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
}

void TestQmlUtilities::qmlDebugStoresAndPrints_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("printed");

    QTest::newRow("text") << QVariant(QStringLiteral("hello")) << QStringLiteral("hello");
    QTest::newRow("number") << QVariant(42) << QStringLiteral("42");
}

void TestQmlUtilities::qmlDebugStoresAndPrints()
{
    QFETCH(QVariant, value);
    QFETCH(QString, printed);

    QmlDebug qmlDebug;
    // Setting the property is what prints, so the message has to be announced first; if it does
    // not appear, the test fails.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(printed));
    // Setting by name goes through the meta-object, as QML does, and returns false if the property
    // is missing or not writable.
    QVERIFY(qmlDebug.setProperty("debug", value));
    // The stored value must remain the original variant, the number 42 and not the printed text
    // "42".
    QCOMPARE(qmlDebug.property("debug"), value);
}

// The clipboard and the screen information need a QGuiApplication; a QCoreApplication would not
// provide them.
ORBICASTER_TEST_MAIN(TestQmlUtilities, QGuiApplication)
#include "tst_qmlutilities.moc"
