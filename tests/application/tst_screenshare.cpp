// The share flow as a person starts it: the board's share button casts the default screen
// straight away or opens the picker, the settings choose the default without casting, and the
// picker shares what was picked, several sources in the order they were picked. The board runs
// without a session (the debug bypass), so casts are watched at the casting component. Any QML
// warning fails the test.

#include "ApplicationSettingsManager.h"
#include "CastingComponent.h"
#include "ChildProcess.h"
#include "FeedSharingManager.h"
#include "MainWindowInTest.h"
#include "OrbicasterClientManager.h"
#include "OrbicasterClients.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "SupportedFeatures.h"
#include "TestEnvironment.h"
#include "TouchBack.h"
#include "Waiting.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 20000;

const QStringList touchedKeys = {QStringLiteral("bypassLoginScreen"),    QStringLiteral("enableDebugSettings"),
                                 QStringLiteral("bypassShareMenu"),      QStringLiteral("showExpandedShareMenu"),
                                 QStringLiteral("enableMultiWindowShareSelection"),
                                 QStringLiteral("defaultScreenToShare"), QStringLiteral("lastScreenShared")};

void setSetting(const QString &key, const QVariant &value)
{
    ApplicationSettingsManager::instance()->setValue(key, value);
}

QString storedName(const QString &key)
{
    const QByteArray text = ApplicationSettingsManager::instance()->value(key, QString()).toString().toUtf8();
    return QJsonDocument::fromJson(text).object().value(QStringLiteral("name")).toString();
}

OCC::CastingComponent *casting()
{
    return OrbicasterClientManager::instance()->castingComponent();
}

}

class tst_ScreenShare : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;

    QObject *rootObject() const { return m_engine->rootObjects().first(); }
    QQuickItem *orbicaster() const { return rootObject()->findChild<QQuickItem *>(QStringLiteral("orbicaster")); }

    QQuickItem *named(const QString &name, QObject *from = nullptr) const
    {
        return (from ? from : rootObject())->findChild<QQuickItem *>(name);
    }

    // Grid cells have no QObject parent: they are found through the item tree.
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
    {
        if (item->objectName() == name && item->isVisible())
            found.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child, name, found);
    }

    QList<QQuickItem *> all(const QString &name) const
    {
        QList<QQuickItem *> visible;
        collect(named(QStringLiteral("shareMenu")), name, visible);
        return visible;
    }

    QVariant evaluate(const QString &expression) { return MainWindowInTest::evaluate(orbicaster(), expression); }

    QObject *picker() const { return rootObject()->findChild<QObject *>(QStringLiteral("screenSharePopup")); }
    bool pickerOpen() const { return picker()->property("opened").toBool(); }

    bool loadBoard()
    {
        setSetting(QStringLiteral("bypassLoginScreen"), true);
        setSetting(QStringLiteral("enableDebugSettings"), true);
        m_window = MainWindowInTest::load(m_engine, waitMs);
        if (!m_window)
            return false;
        return QTest::qWaitFor([this] { return named(QStringLiteral("shareButton")) != nullptr; }, waitMs)
            && QTest::qWaitFor([this] { return m_window->width() == 1300; }, waitMs);
    }

    static void click(QQuickWindow *window, QQuickItem *item)
    {
        QVERIFY(item);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    void click(QQuickItem *item, bool twice = false)
    {
        QVERIFY(item);
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        if (twice)
            QTest::mouseDClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
        else
            QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    }

    // The name of the first screen the capture layer lists, as the picker shows it.
    static QString firstScreenName()
    {
        FeedSharingManager sources;
        sources.refresh();
        // Without a choice, the one shared last is the first screen.
        CaptureInfo *first = sources.lastCaptureInfo();
        return first ? first->name() : QString();
    }

    static void storeDefaultScreen()
    {
        FeedSharingManager sources;
        sources.refresh();
        sources.setDefaultCaptureInfo(sources.lastCaptureInfo());
    }

    // A menu item by its text: the items a menu makes for its submenus have no names.
    static QQuickItem *menuItem(QQuickWindow *window, const QString &text)
    {
        for (QQuickItem *item : window->findChildren<QQuickItem *>()) {
            if (item->inherits("QQuickMenuItem") && item->property("text").toString() == text)
                return item;
        }
        return nullptr;
    }

    // Every image with a source has loaded: a wrong address shows as nothing, not as an error.
    static QStringList unloadedImages(QObject *from)
    {
        QStringList bad;
        for (QQuickItem *item : from->findChildren<QQuickItem *>()) {
            if (!item->inherits("QQuickImageBase"))
                continue;
            const QUrl source = item->property("source").toUrl();
            if (!source.isEmpty() && item->property("status").toInt() != 1)
                bad << source.toString();
        }
        return bad;
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        registerResources();
        m_warnings = std::make_unique<QmlWarningCapture>();
        QVERIFY2(!firstScreenName().isEmpty(), "the test display lists no screen");
    }

    void init()
    {
        for (const QString &key : touchedKeys)
            ApplicationSettingsManager::instance()->remove(key);
        m_warnings->take();
    }

    void cleanup()
    {
        casting()->shareCaptures({});
        m_engine.reset();
        m_window = nullptr;
        const QStringList seen = m_warnings->takeWithoutMediaLines();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    // Skipping the picker casts the stored default at once; without a stored default the picker
    // shows anyway (collapsed, as the setting for the expanded menu is off). The same button then
    // reads "STOP SHARE" and ends the cast.
    void shareButtonWithBypass_data()
    {
        QTest::addColumn<bool>("defaultStored");
        QTest::newRow("default stored") << true;
        QTest::newRow("nothing stored") << false;
    }

    void shareButtonWithBypass()
    {
        QFETCH(bool, defaultStored);
        setSetting(QStringLiteral("bypassShareMenu"), true);
        if (defaultStored)
            storeDefaultScreen();
        QVERIFY(loadBoard());

        click(named(QStringLiteral("shareButton")));
        if (defaultStored) {
            WAIT_VERIFY(casting()->screenShareStarted(), waitMs);
            QVERIFY(!pickerOpen());
            QCOMPARE(storedName(FeedSharingManager::lastSettingKey), firstScreenName());
            WAIT_COMPARE(named(QStringLiteral("shareButton"))->property("buttonText").toString(),
                         QStringLiteral("STOP SHARE"), waitMs);
            click(named(QStringLiteral("shareButton")));
            WAIT_VERIFY(!casting()->screenShareStarted(), waitMs);
        } else {
            WAIT_VERIFY(pickerOpen(), waitMs);
            QVERIFY(!casting()->screenShareStarted());
            QVERIFY(evaluate(QStringLiteral("ScreenShareGlobal.shareMenuCollapsed")).toBool());
            WAIT_VERIFY(picker()->property("height").toReal() <= 300, waitMs);
            QVERIFY(!named(QStringLiteral("shareMenuPicker"))->isVisible());
        }
    }

    // The picker preselects the default screen; "Share" casts it and closes. Opening the picker
    // during a cast turns child-window casting off until a share asks for it again.
    void pickerSharesTheChoice()
    {
        storeDefaultScreen();
        setSetting(QStringLiteral("showExpandedShareMenu"), true);
        QVERIFY(loadBoard());
        casting()->setAutoCastChildWindows(true);

        click(named(QStringLiteral("shareButton")));
        WAIT_VERIFY(pickerOpen(), waitMs);
        QVERIFY(!casting()->autoCastChildWindows());
        QVERIFY(!evaluate(QStringLiteral("ScreenShareGlobal.shareMenuCollapsed")).toBool());
        QQuickItem *shareMenu = named(QStringLiteral("shareMenu"));
        WAIT_COMPARE(named(QStringLiteral("selectedName"), shareMenu)->property("text").toString(),
                     firstScreenName(), waitMs);
        QCOMPARE(named(QStringLiteral("shareSelectionButton"), shareMenu)->property("text").toString(),
                 QStringLiteral("Share"));

        // The grid's cells and the preview of the choice show their sources live.
        WAIT_VERIFY(!all(QStringLiteral("feedCellPreview")).isEmpty(), waitMs);
        WAIT_VERIFY(all(QStringLiteral("feedCellPreview")).first()->property("liveFeed").toBool(), waitMs);
        WAIT_COMPARE(all(QStringLiteral("previewFeed")).size(), 1, waitMs);
        WAIT_VERIFY(all(QStringLiteral("previewFeed")).first()->property("liveFeed").toBool(), waitMs);

        click(named(QStringLiteral("shareSelectionButton"), shareMenu));
        WAIT_VERIFY(casting()->screenShareStarted(), waitMs);
        WAIT_VERIFY(!evaluate(QStringLiteral("ScreenShareGlobal.screenSharePopupOpen")).toBool(), waitMs);
        WAIT_VERIFY(!picker()->property("visible").toBool(), waitMs);
    }

    // From the settings the picker only updates the default: nothing is cast.
    void settingsChooseTheDefault()
    {
        setSetting(QStringLiteral("showExpandedShareMenu"), true);
        QVERIFY(loadBoard());
        QVERIFY(QMetaObject::invokeMethod(orbicaster(), "chooseDefaultScreen"));
        WAIT_VERIFY(pickerOpen(), waitMs);
        QQuickItem *shareMenu = named(QStringLiteral("shareMenu"));
        QQuickItem *update = named(QStringLiteral("shareSelectionButton"), shareMenu);
        QCOMPARE(update->property("text").toString(), QStringLiteral("Update"));
        QVERIFY(!named(QStringLiteral("dontAskAgainBox"), shareMenu)->isVisible());

        // Nothing stored: the cell of the first screen, the one shared last, is preselected.
        WAIT_VERIFY(!all(QStringLiteral("feedSelectButton")).isEmpty(), waitMs);
        click(all(QStringLiteral("feedSelectButton")).first());
        WAIT_VERIFY(update->isEnabled(), waitMs);
        click(update);
        WAIT_COMPARE(storedName(FeedSharingManager::defaultSettingKey), firstScreenName(), waitMs);
        WAIT_VERIFY(!pickerOpen(), waitMs);
        QVERIFY(!casting()->screenShareStarted());
    }

    // Several windows picked in multiple mode are shared in the order of the clicks, so the
    // first one clicked is the one the hub's touches land on.
    void multipleModeKeepsTheClickOrder()
    {
        setSetting(QStringLiteral("enableMultiWindowShareSelection"), true);
        OrbicasterClientManager::instance()->supportedFeatures()->setMultiFeedShareEnabled(true);
        // Two windows of other programs for the window list (the capture layer leaves out this
        // process's own windows).
        ChildProcess first, second;
        // Placed apart, so that the touch-back target tells which one it is.
        first.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+100+100"), QStringLiteral("-title"),
                                                 QStringLiteral("share probe one"), QStringLiteral("one")});
        second.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+900+600"), QStringLiteral("-title"),
                                                  QStringLiteral("share probe two"), QStringLiteral("two")});
        QVERIFY(first.waitForStarted() && second.waitForStarted());
        // The casts end before their windows do: a window gone mid-cast is a capture failure.
        const auto stopProbes = qScopeGuard([&] {
            casting()->shareCaptures({});
            for (ChildProcess *probe : {&first, &second}) {
                probe->kill();
                probe->waitForFinished();
            }
        });
        setSetting(QStringLiteral("showExpandedShareMenu"), true);
        QVERIFY(loadBoard());
        click(named(QStringLiteral("shareButton")));
        WAIT_VERIFY(pickerOpen(), waitMs);
        QQuickItem *shareMenu = named(QStringLiteral("shareMenu"));
        QQuickItem *multiple = named(QStringLiteral("selectMultipleSwitch"), shareMenu);
        WAIT_VERIFY(multiple->isVisible(), waitMs);
        // The first screen, preselected as the one shared last, goes when several may be picked
        // (once its cell is there: a cell made later preselects again while nothing is chosen).
        WAIT_VERIFY(!all(QStringLiteral("feedSelectButton")).isEmpty(), waitMs);
        WAIT_COMPARE(named(QStringLiteral("selectedName"), shareMenu)->property("text").toString(),
                     firstScreenName(), waitMs);
        click(multiple);
        WAIT_VERIFY(multiple->property("checked").toBool(), 20000);
        QCOMPARE(named(QStringLiteral("selectedName"), shareMenu)->property("text").toString(), QString());
        WAIT_VERIFY(!all(QStringLiteral("windowsTypeButton")).isEmpty(), waitMs);
        click(all(QStringLiteral("windowsTypeButton")).first());

        // Probe two is clicked first, then probe one (other programs' windows may be listed too).
        const auto cell = [this](const QString &title) -> QQuickItem * {
            for (QQuickItem *candidate : all(QStringLiteral("feedMultiSelectButton"))) {
                if (candidate->property("title").toString() == title)
                    return candidate;
            }
            return nullptr;
        };
        const QString firstPicked = QStringLiteral("share probe two");
        const QString secondPicked = QStringLiteral("share probe one");
        WAIT_VERIFY(cell(firstPicked) && cell(secondPicked), 2 * waitMs);
        click(cell(firstPicked));
        click(cell(secondPicked));
        WAIT_COMPARE(named(QStringLiteral("selectedName"), shareMenu)->property("text").toString(),
                     QStringLiteral("Multiple"), waitMs);
        QVERIFY(!named(QStringLiteral("dontAskAgainBox"), shareMenu)->isVisible());

        QSignalSpy shared(shareMenu, SIGNAL(shareCaptures(QVariant)));
        click(named(QStringLiteral("shareSelectionButton"), shareMenu));
        WAIT_COMPARE(shared.count(), 1, waitMs);
        const QVariantList captures = shared.first().first().toList();
        QCOMPARE(captures.size(), 2);
        QCOMPARE(captures.at(0).value<QObject *>()->property("name").toString(), firstPicked);
        QCOMPARE(captures.at(1).value<QObject *>()->property("name").toString(), secondPicked);
        WAIT_VERIFY(casting()->screenShareStarted(), waitMs);
        // The hub's touches land on the first window picked.
        const QRect target = OrbicasterClientManager::instance()->touchBack()->screenGeometry();
        QVERIFY2(target.intersects(QRect(900, 600, 100, 100)) && !target.intersects(QRect(100, 100, 100, 100)),
                 qPrintable(QStringLiteral("touch-back target %1,%2 %3x%4")
                                .arg(target.x())
                                .arg(target.y())
                                .arg(target.width())
                                .arg(target.height())));
        OrbicasterClientManager::instance()->supportedFeatures()->setMultiFeedShareEnabled(false);
    }

    // The bar over the desktop while sharing: a fresh profile shows the pause button, the
    // focus button, the status and the menu; the menu's actions-bar items show the other buttons
    // and are kept. The status counts the other people and names the feed type.
    void shareBar()
    {
        storeDefaultScreen();
        setSetting(QStringLiteral("bypassShareMenu"), true);
        QVERIFY(loadBoard());
        auto *clients = OrbicasterClientManager::instance()->orbicasterClients();
        clients->setConnectionCount(2);
        OrbicasterClientManager::instance()->setFeedType(QString());
        click(named(QStringLiteral("shareButton")));
        WAIT_VERIFY(casting()->screenShareStarted(), waitMs);

        QObject *bar = named(QStringLiteral("screenShareBar"));
        WAIT_VERIFY(bar->property("window").value<QObject *>(), waitMs);
        auto *barWindow = qobject_cast<QQuickWindow *>(bar->property("window").value<QObject *>());
        QVERIFY(barWindow);
        QVERIFY(QTest::qWaitForWindowExposed(barWindow, waitMs));
        QCOMPARE(barWindow->height(), 25);
        QVERIFY(barWindow->flags() & Qt::WindowStaysOnTopHint);

        const auto barItem = [barWindow](const char *name) {
            return barWindow->findChild<QQuickItem *>(QLatin1String(name));
        };
        QStringList shown;
        for (const char *name : {"sharePauseButton", "shareSnapshotButton", "shareSwitchButton", "shareFocusButton",
                                 "shareStopButton", "shareStatusText", "shareMenuButton"}) {
            if (barItem(name)->isVisible())
                shown << QLatin1String(name);
        }
        QCOMPARE(shown, QStringList({QStringLiteral("sharePauseButton"), QStringLiteral("shareFocusButton"),
                                     QStringLiteral("shareStatusText"), QStringLiteral("shareMenuButton")}));
        QCOMPARE(barItem("shareStatusText")->property("text").toString(),
                 QStringLiteral("You are sharing your screen with 1 other people."));
        clients->setConnectionCount(1);
        OrbicasterClientManager::instance()->setFeedType(QStringLiteral("window"));
        QCOMPARE(barItem("shareStatusText")->property("text").toString(), QStringLiteral("You are sharing your window."));
        WAIT_VERIFY(unloadedImages(barWindow).isEmpty(), waitMs);
        QVERIFY2(unloadedImages(barWindow).isEmpty(),
                 qPrintable(unloadedImages(barWindow).join(QLatin1Char(' '))));

        // Pause and resume with the bar's first button.
        click(barWindow, barItem("sharePauseButton"));
        WAIT_VERIFY(casting()->screenSharePaused(), waitMs);
        QCOMPARE(barItem("shareStatusText")->property("text").toString(), QStringLiteral("Screen Sharing is paused."));
        QVERIFY(barItem("sharePauseButton")->property("checked").toBool());
        click(barWindow, barItem("sharePauseButton"));
        WAIT_VERIFY(!casting()->screenSharePaused(), waitMs);
        QVERIFY(!barItem("sharePauseButton")->property("checked").toBool());

        // The bar's menu opens in a window of its own below its button; its "Actions Bar" submenu
        // turns the snapshot button on, and the choice is kept for the next bar.
        click(barWindow, barItem("shareMenuButton"));
        auto *menuWindow = barWindow->findChild<QQuickWindow *>(QStringLiteral("shareBarMenuWindow"));
        QVERIFY(menuWindow);
        QVERIFY(QTest::qWaitForWindowExposed(menuWindow, waitMs));
        // Below the menu button (the bar itself may have grown for a tip).
        QQuickItem *menuButton = barItem("shareMenuButton");
        QVERIFY(menuWindow->y() >= menuButton->mapToGlobal(QPointF(0, menuButton->height())).y());
        QQuickItem *actionsBar = menuItem(menuWindow, QStringLiteral("Actions Bar"));
        QVERIFY(actionsBar);
        WAIT_VERIFY(actionsBar->property("height").toReal() > 0, waitMs);
        QVERIFY(actionsBar->mapToScene(QPointF(0, actionsBar->height())).y() <= menuWindow->height());
        click(menuWindow, actionsBar);
        QQuickItem *snapshotItem = menuWindow->findChild<QQuickItem *>(QStringLiteral("prefTakeSnapshotItem"));
        QVERIFY(snapshotItem);
        WAIT_VERIFY(snapshotItem->isVisible() && snapshotItem->height() > 0, waitMs);
        QVERIFY(snapshotItem->mapToScene(QPointF(0, snapshotItem->height())).y() <= menuWindow->height());
        click(menuWindow, snapshotItem);
        WAIT_VERIFY(barItem("shareSnapshotButton")->isVisible(), waitMs);
        QCOMPARE(ApplicationSettingsManager::instance()->value(QStringLiteral("userTakeSnapshotVisiblePreference"))
                     .toString(),
                 QStringLiteral("true"));
        WAIT_VERIFY(!menuWindow->isVisible(), waitMs);

        // "Switch Share" opens the picker expanded in a window of its own; closing it ends that window.
        QVERIFY(QMetaObject::invokeMethod(barWindow, "switchShare"));
        WAIT_VERIFY(bar->property("pickerWindow").value<QObject *>(), waitMs);
        auto *pickerWindow = qobject_cast<QQuickWindow *>(bar->property("pickerWindow").value<QObject *>());
        QVERIFY(pickerWindow);
        QVERIFY(QTest::qWaitForWindowExposed(pickerWindow, waitMs));
        QVERIFY(pickerWindow->flags() & Qt::WindowStaysOnTopHint);
        QObject *windowPopup = pickerWindow->findChild<QObject *>(QStringLiteral("screenSharePopupInWindow"));
        QVERIFY(windowPopup);
        WAIT_VERIFY(windowPopup->property("opened").toBool(), waitMs);
        QVERIFY(!evaluate(QStringLiteral("ScreenShareGlobal.shareMenuCollapsed")).toBool());
        QVERIFY(!pickerOpen());
        click(pickerWindow, windowPopup->findChild<QQuickItem *>(QStringLiteral("shareMenuCloseButton")));
        WAIT_VERIFY(!bar->property("pickerWindow").value<QObject *>(), waitMs);

        // Stopping the share closes the bar.
        casting()->shareCaptures({});
        WAIT_VERIFY(!bar->property("window").value<QObject *>(), waitMs);
        ApplicationSettingsManager::instance()->remove(QStringLiteral("userTakeSnapshotVisiblePreference"));
        clients->setConnectionCount(0);
        OrbicasterClientManager::instance()->setFeedType(QString());
    }
};

ORBICASTER_TEST_MAIN(tst_ScreenShare, QGuiApplication)
#include "tst_screenshare.moc"
