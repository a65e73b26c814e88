// The application window and its root item as the program loads them (the compiled window, the
// program's registrations, the main module's bundle), in real windows on the test display: the
// pages switch with the session, the window follows with its size, the updater's popups follow
// the updater, and the board's pieces treat what the hub sends as untrusted. Any QML warning
// fails the test.

#include "ApplicationSettingsManager.h"
#include "ConnectionSettings.h"
#include "MainWindowInTest.h"
#include "OCUpdater.h"
#include "OrbicasterClientManager.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 20000;

const QStringList debugKeys = {QStringLiteral("bypassLoginScreen"), QStringLiteral("enableDebugSettings"),
                               QStringLiteral("showDebugConnectedToggle"),
                               QStringLiteral("disableAutomaticWindowSizeChanges"),
                               QStringLiteral("showCanvasModuleToggle")};

void setSetting(const QString &key, const QVariant &value)
{
    ApplicationSettingsManager::instance()->setValue(key, value);
}

}

class tst_ApplicationWindow : public QObject
{
    Q_OBJECT

private:
    // Loads the window the way the program does.
    QQuickWindow *loadWindow() { return MainWindowInTest::load(m_engine, waitMs); }

    QObject *rootObject() const { return m_engine->rootObjects().first(); }
    QQuickItem *orbicaster() const { return rootObject()->findChild<QQuickItem *>(QStringLiteral("orbicaster")); }
    QObject *named(const char *name) const { return rootObject()->findChild<QObject *>(QLatin1String(name)); }

    QString currentPage() const
    {
        auto *stack = named("pageStack");
        auto *item = stack ? stack->property("currentItem").value<QObject *>() : nullptr;
        return item ? item->objectName() : QString();
    }

    // Runs QML in the root item's scope, with the window's imports.
    QVariant evaluate(const QString &expression) { return MainWindowInTest::evaluate(orbicaster(), expression); }

    OCUpdater *updater() const
    {
        return m_engine->singletonInstance<OCUpdater *>(qmlTypeId("OCUpdater", 1, 0, "OCUpdater"));
    }

    // A component of the main module in a window of its own, in the same engine as the window.
    QQuickWindow *showComponent(const QString &body)
    {
        QQmlComponent component(m_engine.get());
        component.setData(QString::fromUtf8("\n"
            "import QtQuick 2.12\n"
            "import QtQuick.Window 2.12\n"
            "import orbicasterbase 1.0\n"
            "Window {\n"
            "    flags: Qt.Window | Qt.WindowDoesNotAcceptFocus\n"
            "    width: 600\n"
            "    height: 300\n"
            "    visible: true\n"
            "    %1\n"
            "}\n").arg(body).toUtf8(), QUrl(QStringLiteral("qrc:/probe.qml")));
        m_extraWindow.reset(component.create());
        if (!m_extraWindow) {
            qWarning() << component.errorString();
            return nullptr;
        }
        auto *window = qobject_cast<QQuickWindow *>(m_extraWindow.get());
        if (window && !QTest::qWaitForWindowExposed(window, waitMs))
            return nullptr;
        return window;
    }

    // Items that loaders and views make may have no QObject parent: search the item tree.
    static QQuickItem *findItem(QQuickItem *parent, const QString &name)
    {
        const QList<QQuickItem *> children = parent->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    static void click(QQuickWindow *window, QObject *item)
    {
        auto *quickItem = qobject_cast<QQuickItem *>(item);
        QVERIFY(quickItem);
        const QPoint centre = quickItem->mapToScene(QPointF(quickItem->width() / 2, quickItem->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    }

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QObject> m_extraWindow;
    std::unique_ptr<QQmlApplicationEngine> m_engine;

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        registerResources();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        OrbicasterClientManager::instance()->setLocalCanvasActive(false);
        for (const QString &key : debugKeys)
            ApplicationSettingsManager::instance()->remove(key);
        m_warnings->take();
    }

    void cleanup()
    {
        m_extraWindow.reset();
        m_engine.reset();
        const QStringList seen = m_warnings->take();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    // The window (from its compiled unit: the resource is an empty placeholder) opens on the
    // login page at the login size, with nothing to complain about.
    void startsOnLogin()
    {
        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Orbicaster"));
        QCOMPARE(currentPage(), QStringLiteral("loginPage"));
        QCOMPARE(orbicaster()->property("connected").toBool(), false);
        WAIT_COMPARE(window->width(), 600, waitMs);
        WAIT_COMPARE(window->height(), 700, waitMs);
        QCOMPARE(window->minimumWidth(), 500);
        // A frame renders every visible item, whose faults show only then. The page stands on
        // the root item's opaque light background.
        const QImage frame = window->grabWindow();
        QVERIFY(!frame.isNull());
        const QColor background = frame.pixelColor(5, frame.height() / 2);
        QCOMPARE(background.alpha(), 255);
        QVERIFY2(background.lightness() > 200, qPrintable(background.name()));
    }

    void bypassLoginNeedsDebugSettings_data()
    {
        QTest::addColumn<bool>("debugSettings");
        QTest::addColumn<QString>("page");

        QTest::newRow("debug settings on") << true << QStringLiteral("mainBoard");
        // A stored switch alone must not strand the user on a board without a session.
        QTest::newRow("debug settings off") << false << QStringLiteral("loginPage");
    }

    void bypassLoginNeedsDebugSettings()
    {
        QFETCH(bool, debugSettings);
        QFETCH(QString, page);
        setSetting(QStringLiteral("bypassLoginScreen"), true);
        setSetting(QStringLiteral("enableDebugSettings"), debugSettings);

        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        WAIT_COMPARE(currentPage(), page, waitMs);
        QCOMPARE(orbicaster()->property("connected").toBool(), debugSettings);
    }

    // The board replaces the login page and the window grows to the board's size; turning the
    // setting off goes back to the login page at the login size.
    void boardAndBackWithTheWindowSize()
    {
        setSetting(QStringLiteral("bypassLoginScreen"), true);
        setSetting(QStringLiteral("enableDebugSettings"), true);
        QQuickWindow *window = loadWindow();
        QVERIFY(window);

        WAIT_COMPARE(currentPage(), QStringLiteral("mainBoard"), waitMs);
        WAIT_COMPARE(window->width(), 1300, waitMs);
        WAIT_COMPARE(window->height(), 800, waitMs);
        QCOMPARE(window->minimumHeight(), 400);
        QVERIFY(named("header"));
        // This display has no tray, so the tray only keeps what it would have said.
        QObject *tray = named("systemTray");
        QVERIFY(tray);
        QCOMPARE(tray->property("iconShown").toBool(), false);
        QVariantMap said = tray->property("lastNotification").toMap();
        QCOMPARE(said.value(QStringLiteral("title")).toString(), QStringLiteral("Success!"));
        QCOMPARE(said.value(QStringLiteral("text")).toString(), QStringLiteral("Orbicaster has successfully connected."));
        QVERIFY(QMetaObject::invokeMethod(tray, "receivedDownload", Q_ARG(QVariant, QStringLiteral("notes.pdf"))));
        said = tray->property("lastNotification").toMap();
        QCOMPARE(said.value(QStringLiteral("title")).toString(), QStringLiteral("File received!"));
        QCOMPARE(said.value(QStringLiteral("text")).toString(),
                 QStringLiteral("notes.pdf saved to the desktop, change your download folder in Settings."));

        evaluate(QStringLiteral("Settings.bypassLoginScreen = false"));
        WAIT_COMPARE(currentPage(), QStringLiteral("loginPage"), waitMs);
        QCOMPARE(named("pageStack")->property("depth").toInt(), 1);
        QCOMPARE(tray->property("lastNotification").toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Orbicaster has successfully disconnected."));
        WAIT_COMPARE(window->width(), 600, waitMs);
        WAIT_COMPARE(window->height(), 700, waitMs);
        QCOMPARE(window->minimumHeight(), 500);
    }

    // With the setting that keeps the window's size, the pages switch and the size stays.
    void sizeKeptWhenAutomaticChangesAreOff()
    {
        setSetting(QStringLiteral("disableAutomaticWindowSizeChanges"), true);
        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        WAIT_COMPARE(window->width(), 600, waitMs);

        orbicaster()->setProperty("debugConnected", true);
        WAIT_COMPARE(currentPage(), QStringLiteral("mainBoard"), waitMs);
        QTest::qWait(300);
        QCOMPARE(window->width(), 600);
        QCOMPARE(window->height(), 700);
    }

    // The debug toggle flips the simulated session with the mouse, and keeps showing the root
    // item's state: the click never takes over its switch.
    void connectedToggleSwitchesPages()
    {
        setSetting(QStringLiteral("showDebugConnectedToggle"), true);
        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        QObject *toggle = named("connectedIndicator");
        QVERIFY(toggle);
        WAIT_VERIFY(toggle->property("visible").toBool(), waitMs);

        click(window, named("debugToggleButton"));
        WAIT_COMPARE(currentPage(), QStringLiteral("mainBoard"), waitMs);
        QCOMPARE(toggle->property("checked").toBool(), true);

        // The board's window is bigger: the toggle moved with the root item's bottom edge.
        WAIT_COMPARE(window->height(), 800, waitMs);
        click(window, named("debugToggleButton"));
        WAIT_COMPARE(currentPage(), QStringLiteral("loginPage"), waitMs);
        QCOMPARE(toggle->property("checked").toBool(), false);

        // Set from elsewhere, the toggle still follows.
        orbicaster()->setProperty("debugConnected", true);
        WAIT_COMPARE(toggle->property("checked").toBool(), true, waitMs);
    }

    // What the updater says decides which popup shows, with which words and buttons.
    void updaterPopupsFollowTheUpdater()
    {
        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        OCUpdater *ocUpdater = updater();
        QVERIFY(ocUpdater);
        ocUpdater->setVersion(QStringLiteral("3.1.0"));
        QObject *updaterPopup = named("updaterPopup");
        QObject *installerPopup = named("installerProgressPopup");
        QVERIFY(updaterPopup);
        QVERIFY(installerPopup);

        Q_EMIT ocUpdater->noUpdateAvailable();
        WAIT_VERIFY(updaterPopup->property("opened").toBool(), waitMs);
        QCOMPARE(named("updaterTitle")->property("text").toString(), QStringLiteral("You're up-to-date!"));
        QCOMPARE(named("updaterText")->property("text").toString(), QStringLiteral("No updates are available right now."));
        QCOMPARE(named("updaterLaterButton")->property("buttonText").toString(), QStringLiteral("Close"));
        QCOMPARE(named("updaterUpdateButton")->property("visible").toBool(), false);
        QCOMPARE(updaterPopup->property("implicitWidth").toReal(), 350.0);
        click(window, named("updaterLaterButton"));
        WAIT_VERIFY(!updaterPopup->property("visible").toBool(), waitMs);

        Q_EMIT ocUpdater->updateAvailable();
        WAIT_VERIFY(updaterPopup->property("opened").toBool(), waitMs);
        QCOMPARE(named("updaterTitle")->property("text").toString(),
                 QStringLiteral("A new and improved version of Q7N Orbicaster is available!"));
        QCOMPARE(named("updaterText")->property("text").toString(),
                 QStringLiteral("Version 3.1.0 is ready to download and install. Would you like to update now?"));
        QCOMPARE(named("updaterLaterButton")->property("buttonText").toString(), QStringLiteral("Remind Me Later"));
        QCOMPARE(named("updaterUpdateButton")->property("visible").toBool(), true);
        // The popup's own size; a narrow window squeezes it to 80 % of its width.
        QCOMPARE(updaterPopup->property("implicitWidth").toReal(), 500.0);
        QCOMPARE(updaterPopup->property("implicitHeight").toReal(), 220.0);

        Q_EMIT ocUpdater->installationStarted();
        WAIT_VERIFY(!updaterPopup->property("visible").toBool(), waitMs);
        WAIT_VERIFY(installerPopup->property("opened").toBool(), waitMs);
        QCOMPARE(named("installerText")->property("text").toString(), QStringLiteral("This should only take a moment."));
        QCOMPARE(named("installerBusyIndicator")->property("visible").toBool(), true);
        QCOMPARE(named("installerDismissButton")->property("visible").toBool(), false);

        Q_EMIT ocUpdater->installationComplete(false);
        WAIT_COMPARE(named("installerTitle")->property("text").toString(),
                     QStringLiteral("Uh oh, your update failed!"), waitMs);
        QVERIFY(named("installerText")->property("text").toString().startsWith(
            QStringLiteral("Select 'Retry Installation' to try again. If your update continues to fail, please "
                           "contact Q7N Orbicaster Support at ")));
        QCOMPARE(named("installerDismissButton")->property("buttonText").toString(), QStringLiteral("Dismiss"));
        QCOMPARE(named("installerRetryButton")->property("visible").toBool(), true);
        QCOMPARE(named("installerRestartButton")->property("visible").toBool(), false);

        // A retry goes back to the busy state; this run has no maintenance tool to install with.
        click(window, named("installerRetryButton"));
        WAIT_COMPARE(installerPopup->property("installationComplete").toBool(), false, waitMs);
        QCOMPARE(named("installerBusyIndicator")->property("visible").toBool(), true);

        Q_EMIT ocUpdater->installationComplete(true);
        WAIT_COMPARE(named("installerTitle")->property("text").toString(),
                     QStringLiteral("You're up-to-date!"), waitMs);
        QCOMPARE(named("installerText")->property("text").toString(),
                 QStringLiteral("Please select 'Restart App Now' to complete your installation."));
        QCOMPARE(named("installerDismissButton")->property("buttonText").toString(), QStringLiteral("Restart Later"));
        QCOMPARE(named("installerRestartButton")->property("visible").toBool(), true);
        click(window, named("installerDismissButton"));
        WAIT_VERIFY(!installerPopup->property("visible").toBool(), waitMs);
    }

    // The in-window Help menu reaches the updater where no global menu bar exists.
    void helpMenuChecksForUpdates()
    {
        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        click(window, named("helpMenuButton"));
        QObject *menu = named("helpMenu");
        QVERIFY(menu);
        WAIT_VERIFY(menu->property("opened").toBool(), waitMs);
        QObject *item = named("checkForUpdateItem");
        QCOMPARE(item->property("text").toString(), QStringLiteral("Check for Update (3.0.27 Installed)"));
        // This run has no maintenance tool, so the check itself stays silent (the updater's own
        // test covers it); the item is taken and the menu goes.
        click(window, item);
        WAIT_VERIFY(!menu->property("visible").toBool(), waitMs);
    }

    // The gear of the login page and the one in the board's header open the same settings dialog.
    void settingsOpenFromLoginAndBoard()
    {
        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        QObject *dialog = named("settingsDialog");
        QVERIFY(dialog);
        click(window, named("loginSettingsButton"));
        WAIT_VERIFY(dialog->property("opened").toBool(), waitMs);
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
        WAIT_VERIFY(!dialog->property("visible").toBool(), waitMs);

        orbicaster()->setProperty("debugConnected", true);
        WAIT_COMPARE(currentPage(), QStringLiteral("mainBoard"), waitMs);
        WAIT_COMPARE(window->width(), 1300, waitMs);
        click(window, named("headerSettingsButton"));
        WAIT_VERIFY(dialog->property("opened").toBool(), waitMs);
    }

    // With the experimental switch on, the header's "Show Locally-Rendered Canvas" opens the local
    // canvas on the board, where it works; its close hides it again and brings the header's
    // entry back. Without the switch the entry is not offered.
    void localCanvasOpensFromTheHeader()
    {
        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        orbicaster()->setProperty("debugConnected", true);
        WAIT_COMPARE(currentPage(), QStringLiteral("mainBoard"), waitMs);
        WAIT_COMPARE(window->width(), 1300, waitMs);
        QObject *entry = named("showLocalCanvasButton");
        QVERIFY(entry);
        QVERIFY(!entry->property("visible").toBool());

        evaluate(QStringLiteral("Settings.showCanvasModuleToggle = true"));
        WAIT_VERIFY(entry->property("visible").toBool(), waitMs);
        QCOMPARE(entry->property("buttonText").toString(), QStringLiteral("Show Locally-Rendered Canvas"));
        // The header's row places the entry at its next polish.
        auto *entryItem = qobject_cast<QQuickItem *>(entry);
        WAIT_VERIFY(QRectF(0, 0, window->width(), window->height())
                        .contains(entryItem->mapRectToScene(QRectF(0, 0, entryItem->width(), entryItem->height()))),
                    waitMs);
        click(window, entry);
        OrbicasterClientManager *manager = OrbicasterClientManager::instance();
        QCOMPARE(manager->localCanvasActive(), true);
        WAIT_VERIFY(!entry->property("visible").toBool(), waitMs);
        QQuickItem *module = nullptr;
        WAIT_VERIFY((module = findItem(window->contentItem(), QStringLiteral("localCanvasModule"))), waitMs);
        // It takes the board's width beside the tools.
        WAIT_VERIFY(module->width() > 900, waitMs);

        click(window, findItem(module, QStringLiteral("addNoteAppButton")));
        QQuickItem *app = findItem(module, QStringLiteral("noteApp"));
        QVERIFY(app);
        QVERIFY(app->isVisible());
        // The split's handle beside the canvas is the board's own separator, upright between
        // modules side by side.
        QQuickItem *lowerSplit = findItem(window->contentItem(), QStringLiteral("boardLowerSplit"));
        QVERIFY(lowerSplit);
        QQuickItem *grip = findItem(lowerSplit, QStringLiteral("separatorGrip"));
        QVERIFY(grip);
        QVERIFY(grip->isVisible());
        QVERIFY(grip->height() > grip->width());
        const QString shots = QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        if (!shots.isEmpty())
            QVERIFY(window->grabWindow().save(shots + QStringLiteral("/board-local-canvas.png")));

        // Its maximize gives it the whole board: no header, no tools, 15 px from the top; again,
        // and the board comes back.
        QQuickItem *menu = findItem(module, QStringLiteral("localCanvasHeaderMenu"));
        QQuickItem *maximize = findItem(menu, QStringLiteral("maximizeButton"));
        QVERIFY(maximize && maximize->isVisible());
        QQuickItem *header = findItem(window->contentItem(), QStringLiteral("header"));
        QQuickItem *tools = findItem(window->contentItem(), QStringLiteral("toolsModule"));
        QVERIFY(header && tools);
        QVERIFY(header->isVisible() && tools->isVisible());
        const qreal boardWidth = module->width();
        click(window, maximize);
        WAIT_VERIFY(!header->isVisible(), waitMs);
        QVERIFY(!tools->isVisible());
        // The help button of the header's corner goes with it, off the module's own buttons.
        QQuickItem *help = findItem(window->contentItem(), QStringLiteral("helpMenuButton"));
        QVERIFY(help);
        QVERIFY(!help->isVisible());
        WAIT_VERIFY(module->width() > boardWidth && qAbs(module->mapToScene(QPointF()).y() - 15) < 1, waitMs);
        QCOMPARE(manager->localCanvasActive(), true);
        if (!shots.isEmpty())
            QVERIFY(window->grabWindow().save(shots + QStringLiteral("/board-local-canvas-full.png")));
        click(window, maximize);
        WAIT_VERIFY(header->isVisible(), waitMs);
        QVERIFY(tools->isVisible());
        QVERIFY(help->isVisible());
        WAIT_VERIFY(qAbs(module->width() - boardWidth) < 1, waitMs);

        // Closed while it has the whole board, it gives the board back.
        click(window, maximize);
        WAIT_VERIFY(!header->isVisible(), waitMs);
        click(window, findItem(menu, QStringLiteral("closeButton")));
        WAIT_VERIFY(header->isVisible(), waitMs);
        manager->setLocalCanvasActive(true);
        WAIT_VERIFY((module = findItem(window->contentItem(), QStringLiteral("localCanvasModule"))), waitMs);
        WAIT_VERIFY(qAbs(module->width() - boardWidth) < 1, waitMs);

        click(window, findItem(findItem(module, QStringLiteral("localCanvasHeaderMenu")), QStringLiteral("closeButton")));
        QCOMPARE(manager->localCanvasActive(), false);
        WAIT_VERIFY(!findItem(window->contentItem(), QStringLiteral("localCanvasModule")), waitMs);
        WAIT_VERIFY(entry->property("visible").toBool(), waitMs);
    }

    // A hub names itself; its name is shown as the characters it sent, never as markup.
    void hubNameIsPlainText()
    {
        setSetting(QStringLiteral("bypassLoginScreen"), true);
        setSetting(QStringLiteral("enableDebugSettings"), true);
        OrbicasterClientManager::instance()->connectionSettings()->setName(QStringLiteral("<b></b>"));
        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        WAIT_COMPARE(currentPage(), QStringLiteral("mainBoard"), waitMs);
        QObject *name = named("hubNameText");
        QVERIFY(name);
        QCOMPARE(name->property("text").toString(), QStringLiteral("<b></b>"));
        // Read as markup the name would take no room at all.
        QVERIFY(name->property("contentWidth").toReal() > 20);
        OrbicasterClientManager::instance()->connectionSettings()->setName(QString());
    }

    void managedMeetingOpensOnlySecureAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");

        QTest::newRow("https") << "https://meet.example.org/j/123" << true;
        QTest::newRow("https, upper case") << "HTTPS://meet.example.org/j/123" << true;
        QTest::newRow("plain http elsewhere") << "http://meet.example.org/j/123" << false;
        QTest::newRow("plain http to this machine") << "http://127.0.0.1:8080/j/123" << true;
        QTest::newRow("plain http, this machine only in the user part") << "http://127.0.0.1@meet.example.org/j/1" << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("other scheme") << "q7norbicaster://abcdefgh" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("empty") << "" << false;
    }

    void managedMeetingOpensOnlySecureAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow *window = showComponent(QStringLiteral(
            "property var openedAddresses: []\n"
            "ManagedVCButton { objectName: \"managedVCButton\";"
            " openExternally: function(url) { openedAddresses.push(url); return true } }"));
        QVERIFY(window);
        QObject *button = window->findChild<QObject *>(QStringLiteral("managedVCButton"));
        QVERIFY(button);

        if (!opened)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused to open a meeting address")));
        QVariant handedOn;
        QVERIFY(QMetaObject::invokeMethod(button, "openMeeting", Q_RETURN_ARG(QVariant, handedOn),
                                          Q_ARG(QVariant, address)));
        QCOMPARE(handedOn.toBool(), opened);
        const QVariantList seen = window->property("openedAddresses").toList();
        QCOMPARE(seen.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(seen.first().toString(), address);
        // The refusal is the one expected warning.
        const QStringList warnings = m_warnings->take();
        QCOMPARE(warnings.size(), opened ? 0 : 1);
    }

    void fileDropSendsFractionsWithTheAxisUp_data()
    {
        QTest::addColumn<QPointF>("drop");
        QTest::addColumn<QPointF>("sent");

        QTest::newRow("top left") << QPointF(0, 0) << QPointF(0, 1);
        QTest::newRow("bottom right") << QPointF(240, 140) << QPointF(1, 0);
        QTest::newRow("middle") << QPointF(120, 35) << QPointF(0.5, 0.75);
    }

    // A drop goes to the session as the point's fractions of the area, the vertical axis up.
    void fileDropSendsFractionsWithTheAxisUp()
    {
        QFETCH(QPointF, drop);
        QFETCH(QPointF, sent);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow *window = showComponent(QStringLiteral(
            "property var sent: []\n"
            "FileDropArea {\n"
            "    objectName: \"dropArea\"\n"
            "    x: 50; y: 50\n"
            "    fileSender: QtObject {\n"
            "        function sendFileURLs(urls, x, y) { sent = [urls.length, String(urls[0]), x, y] }\n"
            "    }\n"
            "}"));
        QVERIFY(window);
        QObject *area = window->findChild<QObject *>(QStringLiteral("dropArea"));
        QVERIFY(area);
        QCOMPARE(area->property("width").toReal(), 240.0);

        QVariant handled;
        const QVariantList urls = {QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))};
        QVERIFY(QMetaObject::invokeMethod(area, "sendDrop", Q_RETURN_ARG(QVariant, handled),
                                          Q_ARG(QVariant, urls), Q_ARG(QVariant, drop.x()),
                                          Q_ARG(QVariant, drop.y())));
        QVERIFY(handled.toBool());
        const QVariantList seen = window->property("sent").toList();
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen.at(0).toInt(), 1);
        QCOMPARE(seen.at(1).toString(), QStringLiteral("file:///tmp/report.pdf"));
        QCOMPARE(seen.at(2).toReal(), sent.x());
        QCOMPARE(seen.at(3).toReal(), sent.y());
    }
};

ORBICASTER_TEST_MAIN(tst_ApplicationWindow, QGuiApplication)
#include "tst_applicationwindow.moc"
