// The scheduling client against a scheduling service of our own (FakeSchedulingService.h) on the
// real test broker: the registered addresses and their shared store, the status and preference
// round trips, calendars and the upcoming list, pushed status messages with what the tray would
// say, the order of requests when an address leaves, malformed and unexpected messages, and the
// controller's recurring query.

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "CapturedLog.h"
#include "FakeSchedulingService.h"
#include "Meeting.h"
#include "MeetingCalendarManager.h"
#include "MeetingNotifier.h"
#include "RabbitManager.h"
#include "SchedulingClientController.h"
#include "SchedulingUpdatesManager.h"
#include "TLCommon.h"
#include "TestEnvironment.h"
#include "UserRegistrationManager.h"
#include "UserRegistrationStore.h"

#include <QSignalSpy>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString ann = QStringLiteral("ann@example.org");
const QString bob = QStringLiteral("bob@example.org");
const QString secretPassword = QStringLiteral("739164");

QVariantMap meetingRecord(const QString &id, const QString &title, const QDateTime &start,
                          const QString &status = QString())
{
    QVariantMap record {{QStringLiteral("calendarIdentifier"), id},
                        {QStringLiteral("title"), title},
                        {QStringLiteral("hostIdentifier"), QStringLiteral("host@example.org")},
                        {QStringLiteral("startTime"), start.toUTC().toString(Qt::ISODate)},
                        {QStringLiteral("key"), QStringLiteral("abcd-efgh")},
                        {QStringLiteral("password"), secretPassword},
                        {QStringLiteral("attendees"), QStringList {ann, bob}},
                        {QStringLiteral("info"), QVariantMap {{QStringLiteral("room"), 4}}}};
    if (!status.isEmpty())
        record.insert(QStringLiteral("status"), status);
    return record;
}

QVariantList settingList()
{
    return ApplicationSettingsManager::instance()->value(QStringLiteral("userRegistrations")).toList();
}

QStringList storedAddresses()
{
    QStringList emails;
    for (const QVariant &record : settingList())
        emails.append(record.toMap().value(QStringLiteral("email")).toString());
    return emails;
}

QStringList titlesOf(MeetingCalendarManager *calendars)
{
    QStringList titles;
    for (QObject *object : calendars->upcomingModel()->objects())
        titles.append(static_cast<Meeting *>(object)->title());
    return titles;
}

}

class tst_Scheduling : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    QSharedPointer<RabbitManager> m_serviceBroker;
    QSharedPointer<RabbitManager> m_clientBroker;
    std::unique_ptr<FakeSchedulingService> m_service;
    std::unique_ptr<SchedulingUpdatesManager> m_client;
    QString m_clientId;

    UserRegistrationManager *registrations() const { return m_client->registrationManager(); }
    MeetingCalendarManager *calendars() const { return m_client->calendarManager(); }
    int listed() const { return calendars()->upcomingModel()->count(); }

    // A device of its own for every case: no reply meant for an earlier case reaches this one.
    void newDevice()
    {
        ApplicationSettingsManager::instance()->setOverride(
            QStringLiteral("deviceNetworkAlias"), QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
        m_clientId = TLCommon::ocIdentifier();
    }

    // The client as the controller wires it, on a connection of its own. The replies to what it
    // asks at its start can come back before this returns: beforeStart may watch for them.
    void startClient(const std::function<void()> &beforeStart = {})
    {
        m_client = std::make_unique<SchedulingUpdatesManager>();
        if (beforeStart)
            beforeStart();
        const QSharedPointer<RabbitConnection> connection =
            m_clientBroker->createConnection(QStringLiteral("q7n-scheduler"), m_clientId,
                                             QStringLiteral("OrbicasterExclusiveSender"));
        m_client->setRabbitManager(m_clientBroker);
        m_client->setRabbitConnection(connection);
        m_client->startMessageHandling();
        QTRY_VERIFY_WITH_TIMEOUT(connection->isReady(), brokerPatience);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!BrokerTest::available())
            QSKIP("needs the test broker (scripts/test.sh)");
        m_log = BrokerTest::attachLogAndConfigure();
        qRegisterMetaType<Meeting *>();
        // As an earlier version, a hand edit or another program may have left them; read once,
        // when the first manager is made.
        ApplicationSettingsManager::instance()->setValue(
            QStringLiteral("userRegistrations"),
            QVariantList {QVariantMap {{QStringLiteral("email"), QStringLiteral("old@example.org")}},
                          QStringLiteral("not a record"),
                          QVariantMap {{QStringLiteral("email"), QString()}},
                          QVariantMap {{QStringLiteral("email"), QStringLiteral("off@example.org")},
                                       {QStringLiteral("preferences"),
                                        QVariantMap {{QStringLiteral("notifyInApp"), false},
                                                     {QStringLiteral("notifyByEmail"), false}}}},
                          QVariantMap {{QStringLiteral("email"), QStringLiteral("old@example.org")}}});
        m_serviceBroker = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        m_serviceBroker->startConnection();
        m_clientBroker = RabbitManager::sharedManager(QStringLiteral("OrbicasterExclusiveSender"));
        m_clientBroker->startConnection();
        QTRY_COMPARE_WITH_TIMEOUT(m_serviceBroker->state(), RabbitManager::connected, brokerPatience);
        QTRY_COMPARE_WITH_TIMEOUT(m_clientBroker->state(), RabbitManager::connected, brokerPatience);
    }

    void init()
    {
        if (m_log)
            m_log->clear();
        newDevice();
        m_service = std::make_unique<FakeSchedulingService>(m_serviceBroker, m_clientId);
        QTRY_VERIFY_WITH_TIMEOUT(m_service->isReady(), brokerPatience);
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && m_log) {
            const QStringList lines = m_log->lines();
            for (const QString &line : lines.mid(qMax(0, int(lines.size()) - 60)))
                qInfo().noquote() << line;
        }
        m_client.reset();
        m_service.reset();
        for (const QVariantMap &record : UserRegistrationStore::shared()->records())
            UserRegistrationStore::shared()->remove(record.value(QStringLiteral("email")).toString());
        ApplicationSettingsManager::instance()->remove(QStringLiteral("schedulingMaximumUpcomingMeetings"));
        BrokerTest::settle();
        // A meeting's password is the key to a room: it never reaches the log.
        if (m_log)
            QVERIFY(!m_log->contains(secretPassword));
    }

    // Each address once, never empty, non-records skipped; a record without preferences has
    // both on, as a new registration.
    void storedRegistrationsLoad()
    {
        UserRegistrationManager manager;
        QCOMPARE(manager.registeredEmails(), QStringList({QStringLiteral("old@example.org"), QStringLiteral("off@example.org")}));
        const QList<UserRegistration *> loaded = manager.registrations();
        QVERIFY(loaded.at(0)->notifyInApp() && loaded.at(0)->notifyByEmail());
        QVERIFY(!loaded.at(1)->notifyInApp() && !loaded.at(1)->notifyByEmail());
        // The first address speaks for the switches.
        QVERIFY(manager.byEmail() && manager.byInApp());
    }

    // Managers share one store: each sees what another adds, removes or changes, and no write
    // drops another's address.
    void storeSharedByManagers()
    {
        UserRegistrationManager first;
        UserRegistrationManager second;
        QSignalSpy secondUpdated(&second, &UserRegistrationManager::registrationsUpdated);
        first.addUser(ann);
        QCOMPARE(second.registeredEmails(), QStringList({ann}));
        QCOMPARE(secondUpdated.count(), 1);
        second.addUser(bob);
        QCOMPARE(first.registeredEmails(), QStringList({ann, bob}));
        QCOMPARE(storedAddresses(), QStringList({ann, bob}));

        // The same address twice is one registration; letter case makes another.
        QSignalSpy firstUpdated(&first, &UserRegistrationManager::registrationsUpdated);
        first.addUser(ann);
        second.addUser(ann);
        QCOMPARE(firstUpdated.count(), 0);
        first.addUser(ann.toUpper());
        QCOMPARE(second.registeredEmails().size(), 3);
        second.removeUser(ann.toUpper());

        // Without an address: the assertion, and nothing else.
        first.addUser(QString());
        QVERIFY(m_log->contains(QStringLiteral("email.length() > 0")));
        UserRegistration nameless;
        first.addUser(&nameless);
        QCOMPARE(storedAddresses(), QStringList({ann, bob}));

        // A preference applies to every address and reaches every manager and the store.
        QSignalSpy sent(&second, &UserRegistrationManager::updateUserPreference);
        second.updatePreference(true, false);
        QCOMPARE(sent.count(), 2);
        for (const UserRegistration *registration : first.registrations())
            QVERIFY(!registration->notifyByEmail() && registration->notifyInApp());
        QVERIFY(!first.byEmail() && first.byInApp());
        for (const QVariant &record : settingList())
            QCOMPARE(record.toMap().value(QStringLiteral("preferences")).toMap().value(QStringLiteral("notifyByEmail")),
                     QVariant(false));

        // A manager made later starts from the shared list.
        UserRegistrationManager third;
        QCOMPARE(third.registeredEmails(), QStringList({ann, bob}));
        first.removeUser(ann);
        QCOMPARE(third.registeredEmails(), QStringList({bob}));
        QCOMPARE(storedAddresses(), QStringList({bob}));
    }

    // Adding an address asks for its calendar; a status reply for it comes back to the screen and
    // refreshes the calendars while the list stays filled; a status for an address that is not
    // registered here changes nothing. A request's "ocuid" is always this device's.
    void addressAndStatusRoundTrip()
    {
        startClient();
        m_service->setCalendar(ann, {meetingRecord(QStringLiteral("m1"), QStringLiteral("Weekly"),
                                                   QDateTime::currentDateTime().addSecs(3600))});
        m_service->setStatus(ann, QStringLiteral("Verified"));
        registrations()->addUser(ann);
        QTRY_COMPARE_WITH_TIMEOUT(listed(), 1, brokerPatience);
        QCOMPARE(m_service->count(QStringLiteral("user-calendar-list"), ann), 1);
        QObject *shown = calendars()->upcomingModel()->object(0);

        QSignalSpy status(m_client.get(), &SchedulingUpdatesManager::checkStatusReturned);
        QSignalSpy reset(calendars()->upcomingModel(), &QAbstractItemModel::modelReset);
        registrations()->checkStatus(ann);
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, brokerPatience);
        QCOMPARE(status.first(), QVariantList({QStringLiteral("Verified"), ann}));
        QCOMPARE(listed(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->count(QStringLiteral("user-calendar-list"), ann), 2, brokerPatience);
        // The fresh calendar is the same meeting: the row keeps its object.
        QTest::qWait(300);
        QCOMPARE(calendars()->upcomingModel()->object(0), shown);
        QCOMPARE(reset.count(), 0);

        m_service->clearRequests();
        m_service->push(QStringLiteral("server-check-status"),
                        {{QStringLiteral("email"), bob}, {QStringLiteral("status-response"), QStringLiteral("Verified")}});
        registrations()->checkStatus(bob);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->count(QStringLiteral("user-check-status"), bob), 1, brokerPatience);
        QTest::qWait(500);
        QCOMPARE(status.count(), 1);
        QCOMPARE(m_service->count(QStringLiteral("user-calendar-list")), 0);
        QCOMPARE(listed(), 1);

        m_client->sendComponentMessage(QStringLiteral("user-check-status"),
                                       {{QStringLiteral("email"), ann}, {QStringLiteral("ocuid"), QStringLiteral("forged")}});
        QTRY_COMPARE_WITH_TIMEOUT(m_service->count(QStringLiteral("user-check-status"), ann), 1, brokerPatience);
        for (const FakeSchedulingService::Request &request : m_service->requests())
            QCOMPARE(request.message.value(QStringLiteral("ocuid")).toString(), m_clientId);
    }

    // The service's preferences reach the switches and the store; a switch change goes back to
    // the service for every address.
    void preferenceRoundTrip()
    {
        m_service->setPreferences(ann, false, true);
        UserRegistrationStore::shared()->add({{QStringLiteral("email"), ann}});
        std::unique_ptr<QSignalSpy> spy;
        startClient([&] {
            spy = std::make_unique<QSignalSpy>(m_client.get(), &SchedulingUpdatesManager::updatePreferenceInSettings);
        });
        QSignalSpy &settingsRead = *spy;
        // Message handling asked for them at its start.
        QTRY_COMPARE_WITH_TIMEOUT(settingsRead.count(), 1, brokerPatience);
        QVERIFY(!m_client->getByInApp());
        QVERIFY(m_client->getByEmail());
        QCOMPARE(settingList().value(0).toMap().value(QStringLiteral("preferences")).toMap().value(QStringLiteral("notifyInApp")),
                 QVariant(false));

        registrations()->addUser(bob);
        m_client->updatePreference(false, true);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->count(QStringLiteral("user-preference")), 2, brokerPatience);
        QCOMPARE(m_service->preferences(ann).value(QStringLiteral("notifyInApp")), QVariant(true));
        QCOMPARE(m_service->preferences(bob).value(QStringLiteral("notifyInApp")), QVariant(true));
        QCOMPARE(m_service->preferences(ann).value(QStringLiteral("notifyByEmail")), QVariant(true));
        QVERIFY(m_client->getByInApp());

        // A reply for an address not registered here, or without preferences, changes nothing.
        m_service->push(QStringLiteral("server-check-preference"),
                        {{QStringLiteral("email"), QStringLiteral("eve@example.org")},
                         {QStringLiteral("preferences"), QVariantMap {{QStringLiteral("notifyInApp"), false}}}});
        m_service->push(QStringLiteral("server-check-preference"), {{QStringLiteral("email"), ann}});
        QTRY_COMPARE_WITH_TIMEOUT(settingsRead.count(), 3, brokerPatience);
        QVERIFY(m_client->getByInApp() && m_client->getByEmail());
    }

    // Two addresses that share a meeting: it is listed once, and the list goes by start time.
    void twoAddressesShareMeeting()
    {
        startClient();
        const QDateTime now = QDateTime::currentDateTime();
        m_service->setCalendar(ann, {meetingRecord(QStringLiteral("shared"), QStringLiteral("Shared"), now.addSecs(7200)),
                                     meetingRecord(QStringLiteral("a"), QStringLiteral("Ann's"), now.addSecs(600))});
        m_service->setCalendar(bob, {meetingRecord(QStringLiteral("shared"), QStringLiteral("Shared"), now.addSecs(7200)),
                                     meetingRecord(QStringLiteral("b"), QStringLiteral("Bob's"), now.addDays(2))});
        registrations()->addUser(ann);
        registrations()->addUser(bob);
        QTRY_COMPARE_WITH_TIMEOUT(titlesOf(calendars()), QStringList({QStringLiteral("Ann's"), QStringLiteral("Shared"),
                                                                      QStringLiteral("Bob's")}),
                                  brokerPatience);
        QCOMPARE(calendars()->calendars().size(), 2);
    }

    void upcomingLimit_data()
    {
        QTest::addColumn<QVariant>("limit");
        QTest::addColumn<int>("expected");
        QTest::newRow("default 10") << QVariant() << 10;
        QTest::newRow("0: none") << QVariant(0) << 0;
        QTest::newRow("-1: all") << QVariant(-1) << 15;
    }

    // Fifteen meetings sent latest first, with an ended and a past one: the list leaves those
    // out, goes by start time and keeps as many as the setting says.
    void upcomingLimit()
    {
        QFETCH(QVariant, limit);
        QFETCH(int, expected);
        if (limit.isValid())
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("schedulingMaximumUpcomingMeetings"), limit);
        startClient();
        const QDateTime now = QDateTime::currentDateTime();
        QVariantList meetings;
        for (int i = 15; i >= 1; --i)
            meetings.append(meetingRecord(QStringLiteral("m%1").arg(i), QStringLiteral("Meeting %1").arg(i),
                                          now.addSecs(i * 60)));
        meetings.insert(3, meetingRecord(QStringLiteral("ended"), QStringLiteral("Ended"), now.addSecs(30),
                                         QStringLiteral("ended")));
        meetings.append(meetingRecord(QStringLiteral("past"), QStringLiteral("Past"), now.addDays(-2)));
        m_service->setCalendar(ann, meetings);
        registrations()->addUser(ann);
        QTRY_COMPARE_WITH_TIMEOUT(calendars()->calendars().size(), 1, brokerPatience);
        QCOMPARE(listed(), expected);
        const QStringList titles = titlesOf(calendars());
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(titles.at(i), QStringLiteral("Meeting %1").arg(i + 1));
    }

    // Status messages change only what they carry, announce a change once, say in the tray what
    // happened, and an ended meeting leaves the list. Malformed and unexpected messages in
    // between change nothing.
    void pushedStatusMessages()
    {
        startClient();
        MeetingNotifier notifier;
        notifier.setCalendarManager(calendars());
        const QDateTime start = QDateTime::currentDateTime().addSecs(1800);
        m_service->setCalendar(ann, {meetingRecord(QStringLiteral("review"), QStringLiteral("Design review"), start),
                                     meetingRecord(QStringLiteral("other"), QStringLiteral("Other"), start.addSecs(60))});
        registrations()->addUser(ann);
        QTRY_COMPARE_WITH_TIMEOUT(listed(), 2, brokerPatience);
        auto *meeting = static_cast<Meeting *>(calendars()->upcomingModel()->object(0));
        QCOMPARE(meeting->startTime().timeSpec(), Qt::LocalTime);
        QCOMPARE(meeting->startTime().toSecsSinceEpoch(), start.toSecsSinceEpoch());
        QCOMPARE(meeting->attendees(), QStringList({ann, bob}));

        QSignalSpy announced(calendars(), &MeetingCalendarManager::meetingsStatus);
        QList<bool> inAppWhenAnnounced;
        connect(calendars(), &MeetingCalendarManager::meetingsStatus, this,
                [&](Meeting *changed) { inAppWhenAnnounced.append(changed->notifyInApp()); });
        const QVariantMap id {{QStringLiteral("calendarIdentifier"), QStringLiteral("review")}};
        auto pushStatus = [&](const QString &request, const QString &status) {
            QVariantMap message = id;
            message.insert(QStringLiteral("status"), status);
            m_service->push(request, message);
        };

        struct Step
        {
            QString request;
            QString status;
            QString tray;
        };
        const QList<Step> steps {
            {QStringLiteral("server-meeting-will-start"), QStringLiteral("will-start"),
             QStringLiteral("Your meeting Design review will start soon.")},
            {QStringLiteral("server-meeting-start"), QStringLiteral("start"), QStringLiteral("Your meeting Design review has started.")},
            // Without a title: the title stays.
            {QStringLiteral("server-meeting-delayed"), QStringLiteral("delayed"), QStringLiteral("Your meeting Design review is delayed.")},
            {QStringLiteral("server-meeting-end"), QStringLiteral("ended"), QStringLiteral("Your meeting Design review has ended.")},
        };
        int expected = 0;
        for (const Step &step : steps) {
            pushStatus(step.request, step.status);
            ++expected;
            QTRY_COMPARE_WITH_TIMEOUT(announced.count(), expected, brokerPatience);
            QCOMPARE(announced.last().first().value<Meeting *>(), meeting);
            QCOMPARE(meeting->status(), step.status);
            QCOMPARE(meeting->title(), QStringLiteral("Design review"));
            QCOMPARE(meeting->password(), secretPassword);
            QCOMPARE(notifier.lastMessage().value(QStringLiteral("title")).toString(), QStringLiteral("Meeting Update"));
            QCOMPARE(notifier.lastMessage().value(QStringLiteral("text")).toString(), step.tray);
            if (step.status == QLatin1String("delayed")) {
                // The same status again is no news.
                pushStatus(step.request, step.status);
                pushStatus(QStringLiteral("server-meeting-will-start"), QStringLiteral("will-start"));
                QTRY_COMPARE_WITH_TIMEOUT(meeting->status(), QStringLiteral("will-start"), brokerPatience);
                QCOMPARE(announced.count(), ++expected);
                pushStatus(step.request, step.status);
                ++expected;
                QTRY_COMPARE_WITH_TIMEOUT(announced.count(), expected, brokerPatience);
            }
        }
        // The ended meeting left the list.
        QCOMPARE(titlesOf(calendars()), QStringList({QStringLiteral("Other")}));
        // The default preference lets the first update after loading open the popup.
        QVERIFY(!inAppWhenAnnounced.contains(false));

        // What a confused service or a stranger may send changes nothing...
        m_service->pushRaw("not json at all");
        m_service->pushRaw("[1, 2, 3]");
        m_service->pushRaw(R"({"calendarIdentifier": "other", "status": "start"})");
        m_service->push(QStringLiteral("server-meeting-announce"), {{QStringLiteral("calendarIdentifier"), QStringLiteral("other")}});
        m_service->push(QStringLiteral("server-start-list"), {{QStringLiteral("meetings"), QVariantList {id}}});
        m_service->push(QStringLiteral("server-meeting-start"), {{QStringLiteral("status"), QStringLiteral("start")}});
        m_service->push(QStringLiteral("server-meeting-start"),
                        {{QStringLiteral("calendarIdentifier"), QStringLiteral("nobody")},
                         {QStringLiteral("status"), QStringLiteral("start")}});
        m_service->push(QStringLiteral("server-calendar-list"),
                        {{QStringLiteral("email"), ann}, {QStringLiteral("meetings"), QStringLiteral("none")}});
        m_service->push(QStringLiteral("server-calendar-list"),
                        {{QStringLiteral("email"), QStringLiteral("eve@example.org")},
                         {QStringLiteral("meetings"),
                          QVariantList {meetingRecord(QStringLiteral("eve"), QStringLiteral("Eve's"), start)}}});
        m_service->push(QStringLiteral("server-check-status"), {});
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("not registered here is ignored"))
                                     && m_log->contains(QStringLiteral("no list is ignored"))
                                     && m_log->lines().filter(QStringLiteral("invalid received message")).size() == 2,
                                 brokerPatience);
        QCOMPARE(titlesOf(calendars()), QStringList({QStringLiteral("Other")}));
        QCOMPARE(calendars()->upcomingModel()->typedObject(0)->status(), QString());
        QCOMPARE(announced.count(), expected);
        // ...while a calendar of empty records empties the list, with a line for each.
        m_service->push(QStringLiteral("server-calendar-list"),
                        {{QStringLiteral("email"), ann}, {QStringLiteral("meetings"), QVariantList {QVariantMap()}}});
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("empty variant map")), brokerPatience);
        QCOMPARE(listed(), 0);
    }
    // An address that leaves is deregistered before the remaining calendars are asked for, and a
    // late calendar for it brings nothing back.
    void removalDeregistersFirst()
    {
        startClient();
        const QDateTime start = QDateTime::currentDateTime().addSecs(1800);
        m_service->setCalendar(ann, {meetingRecord(QStringLiteral("a"), QStringLiteral("Ann's"), start)});
        m_service->setCalendar(bob, {meetingRecord(QStringLiteral("b"), QStringLiteral("Bob's"), start)});
        registrations()->addUser(ann);
        registrations()->addUser(bob);
        QTRY_COMPARE_WITH_TIMEOUT(listed(), 2, brokerPatience);
        m_service->clearRequests();

        registrations()->removeUser(ann);
        QCOMPARE(titlesOf(calendars()), QStringList({QStringLiteral("Bob's")}));
        QTRY_COMPARE_WITH_TIMEOUT(m_service->requestNames(),
                                  QStringList({QStringLiteral("user-deregister"), QStringLiteral("user-calendar-list")}),
                                  brokerPatience);
        QCOMPARE(m_service->requests().at(0).email(), ann);
        QCOMPARE(m_service->requests().at(1).email(), bob);

        m_service->push(QStringLiteral("server-calendar-list"),
                        {{QStringLiteral("email"), ann},
                         {QStringLiteral("meetings"), QVariantList {meetingRecord(QStringLiteral("a"), QStringLiteral("Ann's"), start)}}});
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("not registered here is ignored")), brokerPatience);
        QCOMPARE(listed(), 1);
    }

    // The controller opens the service connection itself; its query runs from the first address
    // registered during the run and stops with the last one removed. Last: the controller lives
    // for the rest of the process.
    void controllerQueriesWhileAddressesExist()
    {
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("meetingQueryPeriod"), 300);
        SchedulingClientController *controller = SchedulingClientController::instance().data();
        QCOMPARE(SchedulingClientController::instance().data(), controller);
        QVERIFY(controller->updatesManager()->rabbitConnection());
        QVERIFY(!controller->meetingQueryTimer());

        controller->addUser(ann);
        QVERIFY(controller->meetingQueryTimer() && controller->meetingQueryTimer()->isActive());
        QCOMPARE(controller->meetingQueryTimer()->interval(), 300);
        QTRY_VERIFY_WITH_TIMEOUT(m_service->count(QStringLiteral("user-calendar-list"), ann) >= 4, brokerPatience);

        controller->updatesManager()->registrationManager()->removeUser(ann);
        QVERIFY(!controller->meetingQueryTimer()->isActive());
        // The route keeps the order: once the service has the address's removal, it has every
        // query sent before it, however long they took.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->count(QStringLiteral("user-deregister"), ann), 1, brokerPatience);
        const int asked = m_service->count(QStringLiteral("user-calendar-list"), ann);
        // Three periods later, no query came before a message sent then.
        QTest::qWait(1000);
        const QString marker = QStringLiteral("marker@example.org");
        controller->updatesManager()->sendComponentMessage(QStringLiteral("user-check-status"),
                                                          {{QStringLiteral("email"), marker}});
        QTRY_COMPARE_WITH_TIMEOUT(m_service->count(QStringLiteral("user-check-status"), marker), 1, brokerPatience);
        QCOMPARE(m_service->count(QStringLiteral("user-calendar-list"), ann), asked);
    }
};

ORBICASTER_TEST_MAIN(tst_Scheduling, QCoreApplication)
#include "tst_scheduling.moc"
