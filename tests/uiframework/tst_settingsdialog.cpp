// The settings dialog in a real window on the test display, driven with the mouse and the
// keyboard: every kind of row writes the user's choice to the settings file and shows it again in
// a dialog of a fresh engine, reset to defaults puts back only what it names, and the optional
// tabs follow their settings. Any QML warning fails the test.

#include "AbstractTouchBack.h"
#include "ApplicationReporter.h"
#include "DefaultsAccess.h"
#include "FakeHttpServer.h"
#include "GAnalytics.h"
#include "ModifiedSVGImageProvider.h"
#include "OrbicasterClientManager.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "TestEnvironment.h"
#include "TouchBack.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The window takes the focus: the field and the shortcut rows are typed into.
const char *const harness = "\n"
                            "import QtQuick 2.15\n"
                            "import QtQuick.Window 2.15\n"
                            "import orbicasterbase 1.0\n"
                            "import \"qrc:/orbicasterbase/Settings\"\n"
                            "Window {\n"
                            "    width: 800\n"
                            "    height: 800\n"
                            "    visible: true\n"
                            "    color: \"white\"\n"
                            "    SettingsButton { objectName: \"settingsButton\"; x: 10; y: 10; settingsDialog: dialog }\n"
                            "    SettingsDialog { id: dialog; objectName: \"dialog\" }\n"
                            "}\n";

QString settingsFilePath()
{
    return QDir::homePath() + QStringLiteral("/.config/Q7N/Orbicaster.conf");
}

// The scheduling client's notification preferences, for a program that has a scheduling client.
class FakeUpdatesManager : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE bool getByEmail() const { return byEmail; }
    Q_INVOKABLE bool getByInApp() const { return byInApp; }
    Q_INVOKABLE void updatePreference(bool email, bool preference)
    {
        updates.append({email, preference});
        (email ? byEmail : byInApp) = preference;
    }

    bool byEmail = false;
    bool byInApp = true;
    QList<QPair<bool, bool>> updates;

Q_SIGNALS:
    void updatePreferenceInSettings();
};

class FakeSchedulingController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *updatesManager READ updatesManager CONSTANT)

public:
    QObject *updatesManager() { return &manager; }
    FakeUpdatesManager manager;
};

}

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    // A value as the settings file on disk holds it, read through a copy so that no settings
    // object of this process can answer from memory.
    QVariant stored(const QString &key)
    {
        const QString copy = m_folder.filePath(QStringLiteral("copy-%1.conf").arg(++m_copies));
        QFile::remove(copy);
        if (!QFile::copy(settingsFilePath(), copy))
            return QVariant();
        return QSettings(copy, QSettings::IniFormat).value(key);
    }

    static void seed(const QString &key, const QVariant &value)
    {
        QSettings settings;
        settings.setValue(key, value);
        settings.sync();
    }

    // A new engine, so the preferences are read from the store again, with the dialog open on
    // the tab asked for, opened with its gear button.
    bool openDialog(const char *tab = "generalTab")
    {
        m_root.reset();
        // The icon provider goes with its engine, so the old one must be gone first.
        m_engine.reset();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        registerModifiedSVGImageProvider(m_engine.get());
        QQmlComponent component(m_engine.get());
        component.setData(harness, QUrl::fromLocalFile(QStringLiteral("harness.qml")));
        m_root.reset(component.create());
        if (!m_root) {
            qWarning() << component.errorString();
            return false;
        }
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        m_window->requestActivate();
        if (!QTest::qWaitForWindowActive(m_window, 20000))
            return false;
        m_dialog = m_root->findChild<QObject *>(QStringLiteral("dialog"));
        if (!m_dialog)
            return false;
        QQuickItem *gear = item("settingsButton");
        if (!gear)
            return false;
        click(gear);
        if (!QTest::qWaitFor([this] { return m_dialog->property("opened").toBool(); }, 20000))
            return false;
        QQuickItem *tabButton = item(tab);
        if (!tabButton || !tabButton->isVisible())
            return false;
        click(tabButton);
        return QTest::qWaitFor([tabButton] { return tabButton->property("checked").toBool(); }, 20000);
    }

    QQuickItem *item(const char *name, QObject *within = nullptr) const
    {
        return (within ? within : m_root.get())->findChild<QQuickItem *>(QLatin1String(name));
    }

    // A control of a row, waited for until it can take a click.
    QQuickItem *control(const char *row, const char *name)
    {
        QQuickItem *rowItem = item(row);
        if (!rowItem)
            return nullptr;
        QQuickItem *controlItem = item(name, rowItem);
        if (!controlItem || !QTest::qWaitFor([controlItem] { return controlItem->isVisible(); }, 20000))
            return nullptr;
        // A page just shown places its rows when it is next drawn; a grab draws it now.
        m_window->grabWindow();
        return controlItem;
    }

    static QQuickItem *visualChild(QQuickItem *root, const char *name)
    {
        if (!root)
            return nullptr;
        for (QQuickItem *child : root->childItems()) {
            if (child->objectName() == QLatin1String(name))
                return child;
            if (QQuickItem *found = visualChild(child, name))
                return found;
        }
        return nullptr;
    }

    void click(QQuickItem *target)
    {
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseMove(m_window, centre);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    }

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    QObject *m_dialog = nullptr;
    QTemporaryDir m_folder;
    int m_copies = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        registerQmlTypes();
        registerResources();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
        OrbicasterClientManager::instance()->touchBack()->setEnabled(true);
        m_warnings->take();
    }

    void cleanup()
    {
        m_root.reset();
        m_engine.reset();
        m_window = nullptr;
        m_dialog = nullptr;
        QStringList seen = m_warnings->take();
        // The folder dialog is a window of its own; the X server may answer a request about it
        // after it is gone, which says nothing about the screens.
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [](const QString &line) { return line.startsWith(QLatin1String("QXcbConnection: XCB error")); }),
                   seen.end());
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    void switchRowStoresAndReadsBack_data()
    {
        QTest::addColumn<QByteArray>("tab");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("before");

        QTest::newRow("touch control") << QByteArray("generalTab") << QByteArray("touchControlOption")
                                       << "touchControlEnabled" << true;
        QTest::newRow("skip share popup") << QByteArray("generalTab") << QByteArray("bypassShareMenuOption")
                                          << "bypassShareMenu" << false;
        QTest::newRow("hot keys") << QByteArray("shortcutsTab") << QByteArray("hotKeysOption")
                                  << "accessHotKeysEnabled" << false;
        QTest::newRow("VC module toggle") << QByteArray("betaTab") << QByteArray("vcModuleToggleOption")
                                          << "showVCModuleToggle" << false;
        QTest::newRow("frame rate") << QByteArray("debugTab") << QByteArray("frameRateOption")
                                    << "showWindowFrameRate" << false;
    }

    // A click flips the switch and the file keeps the new state, which the next dialog shows.
    void switchRowStoresAndReadsBack()
    {
        QFETCH(QByteArray, tab);
        QFETCH(QByteArray, row);
        QFETCH(QString, key);
        QFETCH(bool, before);
        seed(QStringLiteral("enableExperimentalSettings"), true);
        seed(QStringLiteral("enableDebugSettings"), true);

        QVERIFY(openDialog(tab.constData()));
        QQuickItem *toggle = control(row.constData(), "optionSwitch");
        QVERIFY(toggle);
        QCOMPARE(toggle->property("checked").toBool(), before);
        click(toggle);
        QTRY_COMPARE_WITH_TIMEOUT(toggle->property("checked").toBool(), !before, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(stored(key).toBool(), !before, 20000);
        if (key == QLatin1String("touchControlEnabled"))
            QCOMPARE(OrbicasterClientManager::instance()->touchBack()->enabled(), !before);

        QVERIFY(openDialog(tab.constData()));
        toggle = control(row.constData(), "optionSwitch");
        QVERIFY(toggle);
        QCOMPARE(toggle->property("checked").toBool(), !before);
    }

    // "7 Mb/s" for screen casting caps the cast at 7000 kbit/s and keeps the choice's index.
    void bandwidthDropdownStoresBitrateAndIndex()
    {
        seed(QStringLiteral("enableExperimentalSettings"), true);
        QVERIFY(openDialog("betaTab"));
        QQuickItem *dropdown = control("castingBandwidthOption", "optionDropdown");
        QVERIFY(dropdown);
        QCOMPARE(dropdown->property("currentIndex").toInt(), 0);
        click(dropdown);
        QObject *popup = dropdown->property("popup").value<QObject *>();
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 20000);
        // The list's delegates hang in the popup's item tree only.
        QQuickItem *choice = visualChild(popup->property("contentItem").value<QQuickItem *>(), "choice 7 Mb/s");
        QVERIFY(choice);
        click(choice);
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("ocCastingSDPBitrate")).toInt(), 7000, 20000);
        QCOMPARE(stored(QStringLiteral("castingBandwidthIndex")).toInt(), 1);
        // The canvas view's cap is a setting of its own.
        QVERIFY(!stored(QStringLiteral("janusManagerSDPBitrate")).isValid());

        QVERIFY(openDialog("betaTab"));
        dropdown = control("castingBandwidthOption", "optionDropdown");
        QVERIFY(dropdown);
        QCOMPARE(dropdown->property("currentIndex").toInt(), 1);
        QCOMPARE(dropdown->property("currentText").toString(), QStringLiteral("7 Mb/s"));
    }

    // The device name takes at most 40 characters and is kept when the editing ends.
    void displayNameFieldStoresAtMostFortyCharacters()
    {
        QVERIFY(openDialog());
        QQuickItem *field = control("displayNameOption", "optionField");
        QVERIFY(field);
        click(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 20000);
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        const QString typed = QStringLiteral("Meeting room laptop of the design team, third floor");
        QVERIFY(typed.size() > 40);
        for (const QChar character : typed)
            QTest::keyClick(m_window, character.toLatin1());
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("displayName")).toString(), typed.left(40), 20000);

        QVERIFY(openDialog());
        field = control("displayNameOption", "optionField");
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), typed.left(40));
    }

    // "Select" and the row's tip show while the row is hovered; "Select" asks for a folder in the
    // dialog that works on any display; the folder chosen is kept as a local path and the next
    // dialog starts there.
    void downloadFolderChoice()
    {
        QVERIFY(openDialog());
        QQuickItem *row = item("downloadFolderOption");
        QVERIFY(row);
        QQuickItem *select = item("optionFolderSelect", row);
        QVERIFY(select);
        QVERIFY(!select->isVisible());
        QTest::mouseMove(m_window, row->mapToScene(QPointF(10, row->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(select->isVisible(), 20000);
        // The row's tip comes up too.
        QObject *tip = row->findChild<QObject *>(QStringLiteral("optionHoverTip"));
        QVERIFY(tip);
        QTRY_VERIFY_WITH_TIMEOUT(tip->property("opened").toBool(), 20000);
        QCOMPARE(tip->property("tipString").toString(),
                 QStringLiteral("Specifies the folder location where any files downloaded from a session will be stored"));
        QObject *folderDialog = row->findChild<QObject *>(QStringLiteral("folderDialog"));
        QVERIFY(folderDialog);
        QCOMPARE(folderDialog->property("title").toString(), QStringLiteral("Select download folder."));
        QCOMPARE(folderDialog->property("folder").toUrl(),
                 folderDialog->property("shortcuts").toMap().value(QStringLiteral("desktop")).toUrl());
        click(select);
        QTRY_VERIFY_WITH_TIMEOUT(folderDialog->property("visible").toBool(), 20000);

        const QString chosen = m_folder.filePath(QStringLiteral("downloads"));
        QVERIFY(QDir().mkpath(chosen));
        QVERIFY(QMetaObject::invokeMethod(folderDialog, "clearSelection"));
        QVERIFY(QMetaObject::invokeMethod(folderDialog, "addSelection", Q_ARG(QUrl, QUrl::fromLocalFile(chosen))));
        QVERIFY(QMetaObject::invokeMethod(folderDialog, "accept"));
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("downloadFolder")).toString(), chosen, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!folderDialog->property("visible").toBool(), 20000);

        QVERIFY(openDialog());
        row = item("downloadFolderOption");
        QCOMPARE(item("optionFolder", row)->property("text").toString(), chosen);
        folderDialog = row->findChild<QObject *>(QStringLiteral("folderDialog"));
        QCOMPARE(folderDialog->property("folder").toUrl(), QUrl::fromLocalFile(chosen));
    }

    // Skipping the share popup brings up the default screen row, whose "Update" asks the root
    // item to choose that screen.
    void defaultScreenRowFollowsSkipSharePopup()
    {
        QVERIFY(openDialog());
        QQuickItem *row = item("defaultScreenOption");
        QVERIFY(row);
        QVERIFY(!row->isVisible());
        QQuickItem *skip = control("bypassShareMenuOption", "optionSwitch");
        QVERIFY(skip);
        click(skip);
        QTRY_VERIFY_WITH_TIMEOUT(row->isVisible(), 20000);

        QSignalSpy requests(m_dialog, SIGNAL(shareDefaultScreenRequested()));
        QQuickItem *update = control("defaultScreenOption", "optionUpdate");
        QVERIFY(update);
        click(update);
        QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, 20000);
    }

    void shortcutCapture_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("name");

        QTest::newRow("Shift+A") << int(Qt::Key_A) << int(Qt::ShiftModifier) << "SHIFT + A";
        QTest::newRow("Control+K") << int(Qt::Key_K) << int(Qt::ControlModifier) << "CTRL + K";
        QTest::newRow("Alt+Z") << int(Qt::Key_Z) << int(Qt::AltModifier) << "OPT + Z";
        QTest::newRow("Control alone") << int(Qt::Key_Control) << int(Qt::NoModifier) << "CTRL";
        QTest::newRow("Meta alone") << int(Qt::Key_Meta) << int(Qt::NoModifier) << "SUPER";
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << "TAB";
        QTest::newRow("less-than") << int(Qt::Key_Less) << int(Qt::NoModifier) << "<";
    }

    // A checked key button takes the next key as the shortcut, named with the keyboard's own
    // modifier names, and lets go of the capture.
    void shortcutCapture()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, name);

        QVERIFY(openDialog("shortcutsTab"));
        QQuickItem *button = control("previousStateOption", "optionShortcut");
        QVERIFY(button);
        click(button);
        QTRY_VERIFY_WITH_TIMEOUT(button->property("checked").toBool() && button->hasActiveFocus(), 20000);
        QTest::keyClick(m_window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY_WITH_TIMEOUT(!button->property("checked").toBool(), 20000);

        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("accessPreviousStateHotKey")).toMap().value(QStringLiteral("name")).toString(),
                                  name, 20000);
        QCOMPARE(stored(QStringLiteral("accessPreviousStateHotKey")).toMap().value(QStringLiteral("code")).toInt(), key);

        // The next dialog shows the stored shortcut, also a name that is a markup character.
        if (qstrcmp(QTest::currentDataTag(), "Shift+A") != 0 && qstrcmp(QTest::currentDataTag(), "less-than") != 0)
            return;
        QVERIFY(openDialog("shortcutsTab"));
        QQuickItem *label = control("previousStateOption", "optionShortcutLabel");
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), QStringLiteral("<b>%1</b> (hold)").arg(name.toHtmlEscaped()));
    }

    // Before any choice the rows show the defaults, by the names this keyboard gives them.
    void shortcutDefaultsUseTheKeyboardsNames()
    {
        QVERIFY(openDialog("shortcutsTab"));
        const struct { const char *row; const char *label; } rows[] = {
            {"previousStateOption", "<b>CTRL</b> (hold)"},
            {"nextStateOption", "<b>TAB</b>"},
            {"wheelZoomOption", "<b>OPT</b> (hold)"},
            {"shortcutListOption", "<b>SUPER</b> (hold)"},
        };
        for (const auto &row : rows) {
            QQuickItem *label = control(row.row, "optionShortcutLabel");
            QVERIFY(label);
            QCOMPARE(label->property("text").toString(), QLatin1String(row.label));
        }
    }

    // Reset puts back the name, touch control, both notification kinds and casting of the
    // primary screen, and nothing else.
    void resetToDefaults()
    {
        seed(QStringLiteral("displayName"), QStringLiteral("Somebody else"));
        seed(QStringLiteral("castPrimaryScreen"), QStringLiteral("true"));
        seed(QStringLiteral("bypassShareMenu"), QStringLiteral("true"));
        OrbicasterClientManager::instance()->touchBack()->setEnabled(false);

        QVERIFY(openDialog());
        QQuickItem *touch = control("touchControlOption", "optionSwitch");
        QVERIFY(touch);
        QVERIFY(!touch->property("checked").toBool());
        QQuickItem *link = control("resetOption", "optionLink");
        QVERIFY(link);
        click(link);

        const QString user = DefaultsAccess().getSystemDefaultUsername();
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("displayName")).toString(), user, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("castPrimaryScreen")).toString(), QStringLiteral("false"), 20000);
        QCOMPARE(stored(QStringLiteral("bypassShareMenu")).toString(), QStringLiteral("true"));
        QVERIFY(OrbicasterClientManager::instance()->touchBack()->enabled());
        QTRY_VERIFY_WITH_TIMEOUT(touch->property("checked").toBool(), 20000);
        QCOMPARE(control("displayNameOption", "optionField")->property("text").toString(), user);
        // Without a scheduling client both notification kinds stay on.
        QVERIFY(control("inAppNotificationsOption", "optionSwitch")->property("checked").toBool());
        QVERIFY(control("emailNotificationsOption", "optionSwitch")->property("checked").toBool());
    }

    void optionalTabs_data()
    {
        QTest::addColumn<bool>("experimental");
        QTest::addColumn<bool>("debug");

        QTest::newRow("neither") << false << false;
        QTest::newRow("beta") << true << false;
        QTest::newRow("debug") << false << true;
        QTest::newRow("both") << true << true;
    }

    // Beta and Debug show only with their settings; their pages are in the stack either way.
    // This system routes no sound, so the Audio tab stays away.
    void optionalTabs()
    {
        QFETCH(bool, experimental);
        QFETCH(bool, debug);
        seed(QStringLiteral("enableExperimentalSettings"), experimental);
        seed(QStringLiteral("enableDebugSettings"), debug);

        QVERIFY(openDialog());
        QCOMPARE(item("betaTab")->isVisible(), experimental);
        QCOMPARE(item("debugTab")->isVisible(), debug);
        QVERIFY(!item("audioTab")->isVisible());
        for (const char *tab : {"generalTab", "accountTab", "shortcutsTab"})
            QVERIFY2(item(tab)->isVisible(), tab);
        QVERIFY(item("experimentalSettings"));
        QVERIFY(item("debugSettings"));
    }

    // The login page's registration link opens the dialog on the Account tab. The dialog shows
    // the program's version and stays open on a click beside it.
    void openRegistrationTab()
    {
        QVERIFY(openDialog("shortcutsTab"));
        QMetaObject::invokeMethod(m_dialog, "close");
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->property("visible").toBool(), 20000);

        QMetaObject::invokeMethod(m_dialog, "openRegistrationTab");
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog->property("opened").toBool(), 20000);
        QVERIFY(item("accountTab")->property("checked").toBool());
        QCOMPARE(item("settingsPages")->property("currentIndex").toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(item("userRegistrationForm")->isVisible(), 20000);
        QVERIFY(!item("shortcutSettings")->isVisible());
        QCOMPARE(item("settingsVersion")->property("text").toString(), QStringLiteral("Version 3.0.27"));
        // The chosen tab is underlined in the theme's primary colour, the others are not.
        const auto underline = [this](const char *tab) {
            const QQuickItem *button = item(tab);
            const QPoint point = button->mapToScene(QPointF(button->width() / 2, button->height() - 1)).toPoint();
            return m_window->grabWindow().pixelColor(point);
        };
        QTRY_COMPARE_WITH_TIMEOUT(underline("accountTab"), QColor("#06a5d5"), 20000);
        QVERIFY(underline("generalTab") != QColor("#06a5d5"));

        // A click beside the dialog leaves it open; its close button closes it.
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(5, m_window->height() - 5));
        QTest::qWait(300);
        QVERIFY(m_dialog->property("opened").toBool());
        click(item("settingsCloseButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->property("visible").toBool(), 20000);
    }

    // Each opening counts as a view of the screen "Settings" in the usage analytics.
    void openingReportsTheScreenView()
    {
        FakeHttpServer analytics;
        QVERIFY(analytics.listen());
        analytics.setDefaultResponse({204, {}});
        seed(QStringLiteral("analyticsAddress"), analytics.url(QStringLiteral("/collect")).toString());
        const auto screenViews = [&analytics] {
            int views = 0;
            for (const FakeHttpServer::Request &request : analytics.requests()) {
                if (request.formValue(QStringLiteral("t")) == QLatin1String("screenview")
                    && request.formValue(QStringLiteral("cd")) == QLatin1String("Settings"))
                    ++views;
            }
            return views;
        };

        QVERIFY(openDialog());
        // The analytics client posts its queue once per interval; a short one keeps the test short.
        auto *reporter = m_engine->singletonInstance<ApplicationReporter *>(
            qmlTypeId("ApplicationReporter", 1, 0, "ApplicationReporter"));
        QVERIFY(reporter);
        reporter->analytics()->setSendInterval(100);
        QTRY_COMPARE_WITH_TIMEOUT(screenViews(), 1, 20000);
        QMetaObject::invokeMethod(m_dialog, "close");
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->property("visible").toBool(), 20000);
        QMetaObject::invokeMethod(m_dialog, "openRegistrationTab");
        QTRY_COMPARE_WITH_TIMEOUT(screenViews(), 2, 20000);
    }

    // With a scheduling client the notification switches show its preferences, hand a change to
    // it, and follow it when the service updates them, without sending them back. Last: the
    // module stays registered for the rest of the process.
    void notificationsFollowTheSchedulingClient()
    {
        QQmlEngine probeEngine;
        QQmlComponent probe(&probeEngine);
        probe.setData("import Scheduling 1.0\nimport QtQml 2.15\nQtObject {}", QUrl());
        if (probe.isReady())
            QSKIP("the program registers a scheduling client of its own");
        m_warnings->take();
        static FakeSchedulingController controller;
        qmlRegisterSingletonType<FakeSchedulingController>("Scheduling", 1, 0, "SchedulingClientController",
                                                           [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                               QQmlEngine::setObjectOwnership(&controller, QQmlEngine::CppOwnership);
                                                               return &controller;
                                                           });
        FakeUpdatesManager &manager = controller.manager;

        QVERIFY(openDialog());
        QQuickItem *email = control("emailNotificationsOption", "optionSwitch");
        QQuickItem *inApp = control("inAppNotificationsOption", "optionSwitch");
        QVERIFY(email && inApp);
        QVERIFY(!email->property("checked").toBool());
        QVERIFY(inApp->property("checked").toBool());

        click(email);
        QTRY_COMPARE_WITH_TIMEOUT(manager.updates, (QList<QPair<bool, bool>>{{true, true}}), 20000);

        manager.byInApp = false;
        Q_EMIT manager.updatePreferenceInSettings();
        QTRY_VERIFY_WITH_TIMEOUT(!inApp->property("checked").toBool(), 20000);
        QVERIFY(email->property("checked").toBool());
        QCOMPARE(manager.updates.size(), 1);
    }
};

ORBICASTER_TEST_MAIN(TestSettingsDialog, QGuiApplication)

#include "tst_settingsdialog.moc"
