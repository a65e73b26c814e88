// The Meetings tab of the initial screen in a real window on the test display, fed by the
// program's own scheduling client from a scheduling service of ours on the test broker: the rows
// show what the service sent, a status message opens that meeting's popup and the tray's text,
// and Join reaches the hub role (in a process of its own) with the meeting's password, without
// asking the user for it. Any QML warning fails the test. With ORBICASTER_SCREENSHOT_DIR set, the
// tab and the popup are saved there.

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "CapturedLog.h"
#include "FakeSchedulingService.h"
#include "HubProcess.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "RegistrationEventManager.h"
#include "SchedulingClientController.h"
#include "TestEnvironment.h"
#include "TLCommon.h"
#include "UserRegistrationStore.h"
#include "Waiting.h"
#include "WebSocketPeer.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

constexpr int patience = 60000;
const QString hubPassword = QStringLiteral("482913");
const QString ann = QStringLiteral("ann@example.org");

// The initial screen with the popups that a connection may bring up, and the tray's notifier.
const char *const scene = "\n"
    "import QtQuick 2.15\n"
    "import QtQuick.Window 2.15\n"
    "import orbicasterbase 1.0\n"
    "import Scheduling 1.0\n"
    "Window {\n"
    "    width: 800\n"
    "    height: 700\n"
    "    visible: true\n"
    "    color: \"white\"\n"
    "    property int passwordAsked: 0\n"
    "    Login { objectName: \"login\"; anchors.fill: parent }\n"
    "    PasswordPopup { objectName: \"passwordPopup\"; onOpened: passwordAsked++ }\n"
    "    MeetingNotifier {\n"
    "        objectName: \"meetingNotifier\"\n"
    "        calendarManager: SchedulingClientController.updatesManager.calendarManager\n"
    "    }\n"
    "}\n";

QVariantMap meetingRecord(const QString &id, const QString &title, const QDateTime &start, const QString &key,
                          const QString &status)
{
    return {{QStringLiteral("calendarIdentifier"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("hostIdentifier"), QStringLiteral("host@example.org")},
            {QStringLiteral("startTime"), start.toUTC().toString(Qt::ISODate)},
            {QStringLiteral("key"), key},
            {QStringLiteral("password"), hubPassword},
            {QStringLiteral("status"), status}};
}

}

class tst_MeetingsTab : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<FakeSchedulingService> m_service;
    std::unique_ptr<HubProcess> m_hub;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_root.get()); }
    QObject *object(const char *name) const { return m_root->findChild<QObject *>(QLatin1String(name)); }
    QQuickItem *item(const char *name) const { return m_root->findChild<QQuickItem *>(QLatin1String(name)); }

    static QList<QQuickItem *> itemsUnder(QQuickItem *root)
    {
        QList<QQuickItem *> found;
        for (QQuickItem *child : root->childItems())
            found << child << itemsUnder(child);
        return found;
    }

    QQuickItem *row(const QString &title) const
    {
        for (QQuickItem *candidate : itemsUnder(item("meetingsList"))) {
            if (candidate->objectName() == QLatin1String("meetingRow")
                && candidate->property("meetingTitle").toString() == title)
                return candidate;
        }
        return nullptr;
    }

    static QQuickItem *child(QQuickItem *parent, const char *name)
    {
        for (QQuickItem *candidate : itemsUnder(parent)) {
            if (candidate->objectName() == QLatin1String(name))
                return candidate;
        }
        return nullptr;
    }

    // The close button of a row's popup, once the popup shows its content.
    static QQuickItem *shownCloseButton(QObject *popup)
    {
        const QList<QQuickItem *> buttons = popup->findChildren<QQuickItem *>(QStringLiteral("meetingPopupCloseButton"));
        for (QQuickItem *button : buttons) {
            if (button->isVisible() && button->window())
                return button;
        }
        return nullptr;
    }

    void click(QQuickItem *target)
    {
        QVERIFY(target);
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre);
    }

    void screenshot(const QString &name)
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QVERIFY(window()->grabWindow().save(folder + QLatin1Char('/') + name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TransportTest::inTestNetwork() || !BrokerTest::available())
            QSKIP("needs the test network and broker of scripts/test.sh");
        m_log = BrokerTest::attachLogAndConfigure();
        // A device of its own: other tests on the broker speak to the service as well.
        ApplicationSettingsManager::instance()->setOverride(
            QStringLiteral("deviceNetworkAlias"), QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
        registerQmlTypes();
        registerResources();
        m_warnings = std::make_unique<QmlWarningCapture>();

        QSharedPointer<RabbitManager> broker = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        broker->startConnection();
        m_service = std::make_unique<FakeSchedulingService>(broker, TLCommon::ocIdentifier());
        WAIT_VERIFY(m_service->isReady(), patience);
        m_hub = std::make_unique<HubProcess>(QStringList {QStringLiteral("--password"), hubPassword});
        QVERIFY(m_hub->waitForReady());

        // Late in the day a meeting soon would be tomorrow's: the test's meetings stay on today.
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime soon = now.addSecs(60).date() == now.date() ? now.addSecs(60) : now;
        const QDateTime tomorrow = now.addDays(1);
        m_service->setCalendar(ann, {meetingRecord(QStringLiteral("standup"), QStringLiteral("Team standup"), soon,
                                                   m_hub->key(), QStringLiteral("will-start")),
                                     meetingRecord(QStringLiteral("late"), QStringLiteral("Budget review"), soon,
                                                   QStringLiteral("qqqq-qqqq"), QStringLiteral("delayed")),
                                     meetingRecord(QStringLiteral("plan"), QStringLiteral("<b>Quarterly</b> plan"),
                                                   tomorrow, QStringLiteral("qqqq-qqqq"), QStringLiteral("start"))});
        // Registered before the client starts: it asks for the calendar as it opens.
        UserRegistrationStore::shared()->add({{QStringLiteral("email"), ann}});
    }

    void cleanupTestCase()
    {
        if (OrbicasterClientManager *manager = OrbicasterClientManager::instance()) {
            manager->disconnectConnection();
            manager->passwordValidation()->setPassword(QString());
        }
        m_root.reset();
        m_engine.reset();
        m_hub.reset();
        BrokerTest::settle();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            const QStringList lines = m_log->lines();
            for (const QString &line : lines.mid(qMax(0, int(lines.size()) - 80)))
                qInfo().noquote() << line;
        }
        const QStringList seen = m_warnings->takeWithoutMediaLines();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
        QVERIFY(!m_log->contains(hubPassword));
    }

    // The tab lists the service's meetings by start time; a status message opens the popup of its
    // meeting only and tells the tray; Join connects with the meeting's password, unasked.
    void meetingsAreListedAndJoined()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(QByteArray(scene), QUrl::fromLocalFile(QStringLiteral("scene.qml")));
        m_root.reset(component.create());
        QVERIFY2(m_root, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window(), patience));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window(), patience));

        click(item("meetingsTab"));
        // An address is registered on this device: no invitation to register covers the list.
        QVERIFY(!item("registrationOverlay")->isVisible());
        QQuickItem *list = item("meetingsList");
        WAIT_VERIFY(list->isVisible(), patience);
        WAIT_COMPARE(list->property("count").toInt(), 3, patience);
        WAIT_VERIFY(row(QStringLiteral("Team standup")) && row(QStringLiteral("Budget review"))
                        && row(QStringLiteral("<b>Quarterly</b> plan")),
                    patience);

        QQuickItem *standup = row(QStringLiteral("Team standup"));
        QQuickItem *late = row(QStringLiteral("Budget review"));
        QQuickItem *plan = row(QStringLiteral("<b>Quarterly</b> plan"));
        QCOMPARE(child(standup, "meetingDayText")->property("text").toString(), QStringLiteral("Today"));
        QCOMPARE(child(standup, "meetingHostText")->property("text").toString(), QStringLiteral("host@example.org"));
        QCOMPARE(child(plan, "meetingDayText")->property("text").toString(),
                 QDate::currentDate().addDays(1).toString(QStringLiteral("d MMMM yyyy")));
        // A marked-up title is shown as it was sent.
        QCOMPARE(child(plan, "meetingTitleText")->property("textFormat").toInt(), int(Qt::PlainText));
        // Join: on today's rows, usable while the meeting starts; other days at half strength.
        QVERIFY(child(standup, "meetingJoinButton")->isVisible() && child(standup, "meetingJoinButton")->isEnabled());
        QVERIFY(child(late, "meetingJoinButton")->isVisible() && !child(late, "meetingJoinButton")->isEnabled());
        QVERIFY(!child(plan, "meetingJoinButton")->isVisible());
        QCOMPARE(plan->opacity(), 0.5);
        QCOMPARE(standup->opacity(), 1.0);
        screenshot(QStringLiteral("meetings-tab.png"));

        m_service->push(QStringLiteral("server-meeting-start"),
                        {{QStringLiteral("calendarIdentifier"), QStringLiteral("standup")},
                         {QStringLiteral("status"), QStringLiteral("start")}});
        QObject *popup = standup->property("popup").value<QObject *>();
        QVERIFY(popup);
        WAIT_VERIFY(popup->property("opened").toBool(), patience);
        QCOMPARE(popup->property("message").toString(), QStringLiteral("Your meeting Team standup has started."));
        for (QQuickItem *other : {late, plan})
            QVERIFY(!other->property("popup").value<QObject *>()->property("visible").toBool());
        QCOMPARE(object("meetingNotifier")->property("lastMessage").toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Your meeting Team standup has started."));
        screenshot(QStringLiteral("meeting-popup.png"));
        WAIT_VERIFY(shownCloseButton(popup), patience);
        click(shownCloseButton(popup));
        WAIT_VERIFY(!popup->property("visible").toBool(), patience);

        OrbicasterClientManager *manager = OrbicasterClientManager::instance();
        click(child(standup, "meetingJoinButton"));
        WAIT_COMPARE(manager->connectionStatus(), ConnectionStatusType::Connected, patience);
        QCOMPARE(m_root->property("passwordAsked").toInt(), 0);
    }

    // Without any registered address left, the next check of the sign-up brings the invitation
    // to register back over the list.
    void invitationReturnsWithoutAddresses()
    {
        QVERIFY(m_root);
        QVERIFY(!item("registrationOverlay")->isVisible());
        SchedulingClientController::instance()->updatesManager()->registrationManager()->removeUser(ann);
        auto *registration = m_engine->singletonInstance<RegistrationEventManager *>(
            qmlTypeId("RegistrationEventManager", 1, 0, "RegistrationEventManager"));
        QVERIFY(registration);
        QVERIFY(!item("registrationOverlay")->isVisible());
        registration->checkRegistrationStatus();
        QVERIFY(item("registrationOverlay")->isVisible());
        QVERIFY(item("registerButton")->isVisible());
        screenshot(QStringLiteral("meetings-register.png"));
    }
};

ORBICASTER_TEST_MAIN(tst_MeetingsTab, QGuiApplication)
#include "tst_meetingstab.moc"
