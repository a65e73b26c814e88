// The conference screens of the program's window in a session with the hub role (in a process
// of its own): the header's toggle shows the conference module, its camera and microphone buttons
// switch the mutes, hanging up hides it again; and the hub's managed meeting, which the hub's
// user sets up, appears as the header's join button and reaches the browser when pressed. Any
// QML warning fails the test.

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "HubSession.h"
#include "MainWindowInTest.h"
#include "ManagedVC.h"
#include "OrbicasterClientManager.h"
#include "ProcessCastingHub.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "QuickItems.h"
#include "TestEnvironment.h"
#include "TryingAgain.h"
#include "VideoConference.h"
#include "Waiting.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace {

constexpr int sessionPatience = 60000;
// Digits only: the password popup takes nothing else.
const QString hubPassword = QStringLiteral("271828");

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

// Stands in for the desktop's URL handler.
class BrowserRecorder : public QObject
{
    Q_OBJECT

public:
    QStringList opened;

    Q_INVOKABLE void open(const QString &url) { opened.append(url); }
};

}

class TestConferenceScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<ProcessCastingHub> m_hub;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    BrowserRecorder m_browser;
    OrbicasterClientManager *m_manager = nullptr;
    QQuickWindow *m_window = nullptr;
    QString m_shots;

    QQuickItem *find(const char *name) const { return QuickItems::byName(m_window->contentItem(), QLatin1String(name)); }

    void click(QQuickItem *item)
    {
        QVERIFY(item);
        WAIT_VERIFY2(item->isVisible() && item->opacity() == 1.0, item->objectName().toUtf8().constData(), 20000);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    void checkNoWarnings()
    {
        const QStringList seen = m_warnings->takeWithoutMediaLines();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (hubAddress().isEmpty() || !BrokerTest::available() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
        BrokerTest::attachLogAndConfigure();
        registerQmlTypes();
        registerResources();
        m_manager = OrbicasterClientManager::instance();
        m_warnings = std::make_unique<QmlWarningCapture>();
        m_shots = QuickItems::screenshotFolder();
        // The hub role offers no conference of its own to the laptop: the settings' toggle shows it.
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("showVCModuleToggle"), true);

        // The window first, on its login page: the session then brings up the board.
        m_window = MainWindowInTest::load(m_engine, sessionPatience);
        QVERIFY(m_window);
        m_engine->rootContext()->setContextProperty(QStringLiteral("testBrowser"), &m_browser);

        m_hub = std::make_unique<ProcessCastingHub>(hubPassword, true, hubAddress());
        WAIT_VERIFY(m_hub->ready(), sessionPatience);
        m_hub->setPassword(hubPassword);
        // Connected the way the login page does it; the hub asks for its password in the popup.
        QObject *root = m_window->findChild<QObject *>(QStringLiteral("orbicaster"));
        QVERIFY(root);
        QObject *passwordField = m_window->findChild<QObject *>(QStringLiteral("passwordField"));
        QObject *passwordPopup = m_window->findChild<QObject *>(QStringLiteral("passwordPopup"));
        QVERIFY(passwordPopup && passwordField);
        const TryingAgain::Outcome tried = TryingAgain::connectThroughTheScreens(
            m_window, m_window->findChild<QObject *>(QStringLiteral("connectionFailedPopup")),
            [&] {
                QVERIFY(QMetaObject::invokeMethod(root, "connectDeviceWithInfo", Q_ARG(QVariant, m_hub->connectInfo())));
            },
            [&] {
                return passwordPopup->property("opened").toBool()
                    || m_manager->connectionStatus() == ConnectionStatusType::Connected;
            },
            sessionPatience);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(tried.succeeded, "no session with the hub");
        if (passwordPopup->property("opened").toBool()) {
            passwordField->setProperty("text", hubPassword);
            click(m_window->findChild<QQuickItem *>(QStringLiteral("passwordConnectButton")));
        }
        WAIT_COMPARE(m_manager->connectionStatus(), ConnectionStatusType::Connected, sessionPatience);
        WAIT_VERIFY(!passwordPopup->property("visible").toBool(), sessionPatience);
        WAIT_VERIFY(!m_window->findChild<QObject *>(QStringLiteral("connectingPopup"))->property("visible").toBool(),
                    sessionPatience);
        WAIT_VERIFY(find("mainBoard"), sessionPatience);
        WAIT_COMPARE(m_window->width(), 1300, sessionPatience);
    }

    void cleanupTestCase()
    {
        m_engine.reset();
        if (m_manager)
            m_manager->disconnectConnection();
        m_hub.reset();
        BrokerTest::settle();
        ApplicationSettingsManager::instance()->remove(QStringLiteral("showVCModuleToggle"));
    }

    // The toggle opens the module; its buttons switch the camera and microphone mutes and show
    // them; hanging up closes it and brings the toggle back.
    void conferenceModuleFromTheHeader()
    {
        OCC::VideoConference *conference = m_manager->videoConference();
        QQuickItem *toggle = find("showVCModuleButton");
        QVERIFY(toggle);
        QVERIFY(!find("vcModule"));
        click(toggle);
        WAIT_VERIFY(conference->joined(), 20000);
        WAIT_VERIFY(find("vcModule") && find("vcModule")->isVisible() && find("vcModule")->height() > 100, 20000);
        WAIT_VERIFY(!toggle->isVisible(), 20000);

        QQuickItem *camera = find("vcCameraButton");
        QQuickItem *microphone = find("vcMicrophoneButton");
        QVERIFY(camera && microphone);
        QVERIFY(!camera->property("checked").toBool());
        click(camera);
        WAIT_VERIFY(conference->muteVideo(), 20000);
        QVERIFY(camera->property("checked").toBool());
        QVERIFY(camera->property("imageSource").toString().endsWith(QLatin1String("vc-cam-on.svg")));
        QVERIFY(!conference->muteAudio());
        click(microphone);
        WAIT_VERIFY(conference->muteAudio(), 20000);
        QVERIFY(microphone->property("imageSource").toString().endsWith(QLatin1String("vc-mic-on.svg")));
        // Moved off the buttons, so that the picture shows them without the hover.
        QTest::mouseMove(m_window, QPoint(100, m_window->height() / 2));
        WAIT_VERIFY(!camera->property("hovered").toBool() && !microphone->property("hovered").toBool(), 20000);
        QSignalSpy framed(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        WAIT_VERIFY(framed.count() >= 1, 20000);
        QVERIFY(m_window->grabWindow().save(m_shots + QStringLiteral("/conference-module.png")));
        click(camera);
        WAIT_VERIFY(!conference->muteVideo(), 20000);
        QVERIFY(camera->property("imageSource").toString().endsWith(QLatin1String("vc-cam-off.svg")));

        click(find("vcHangUpButton"));
        WAIT_VERIFY(!conference->joined(), 20000);
        WAIT_VERIFY(!find("vcModule"), 20000);
        WAIT_VERIFY(toggle->isVisible(), 20000);
        // The mutes stay as the user left them for the next time.
        QVERIFY(conference->muteAudio());
        conference->setMuteAudio(false);
        checkNoWarnings();
    }

    // The laptop asks the hub for its managed meeting on connect; what the hub's user sets up
    // shows as the header's join button, which hands a secure link to the browser, and goes
    // again when the hub turns its meeting mode off.
    void managedMeetingFromTheHub()
    {
        WAIT_VERIFY(!m_hub->peerRequests(QStringLiteral("needManagedVCStatus")).isEmpty(), sessionPatience);
        QQuickItem *button = find("managedVCButton");
        QVERIFY(button);
        QVERIFY(!button->isVisible());
        MainWindowInTest::evaluate(button, QStringLiteral(
            "openExternally = function(url) { testBrowser.open(url); return true }"));

        const QString link = QStringLiteral("https://meet.q7n.example/j/8080?pwd=a\"b");
        m_hub->command(QStringLiteral("managedvc 1 Q7NMeet ") + link);
        WAIT_VERIFY(button->isVisible(), sessionPatience);
        QCOMPARE(m_manager->managedVC()->managedVCUrl(), link);
        QCOMPARE(button->property("buttonText").toString(), QStringLiteral("Join Q7NMeet"));
        // The header's row gives the button room for its whole label.
        auto *label = button->property("label").value<QQuickItem *>();
        QVERIFY(label);
        WAIT_VERIFY(label->property("contentWidth").toReal() <= button->width(), 20000);
        QVERIFY(m_window->grabWindow().save(m_shots + QStringLiteral("/managed-meeting-button.png")));
        click(button);
        WAIT_COMPARE(m_browser.opened, QStringList {link}, 20000);

        m_hub->command(QStringLiteral("managedvc 0 Q7NMeet ") + link);
        WAIT_VERIFY(!button->isVisible(), sessionPatience);
        checkNoWarnings();
    }
};

ORBICASTER_TEST_MAIN(TestConferenceScreens, QGuiApplication)
#include "tst_conferencescreens.moc"
