/*
 * Creates the one controller, connects it to the scheduling service and keeps the calendar query
 * in step with the registered addresses. instance builds the object and then opens the connection,
 * which hands the broker objects to the updates manager, announces them and asks for the
 * calendars. From then on each registrationsUpdated runs followRegistrations, which starts or
 * stops the timer. The updates manager belongs to the controller and is deleted with it.
 */
#include "SchedulingClientController.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "SchedulingMessages.h"
#include "TLCommon.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

QSharedPointer<SchedulingClientController> &sharedController()
{
    static QSharedPointer<SchedulingClientController> controller;
    return controller;
}

SchedulingClientController *plainController = nullptr;

}

QSharedPointer<SchedulingClientController> SchedulingClientController::instance()
{
    if (sharedController())
        return sharedController();
    auto *controller = new SchedulingClientController;
    // Stored before the connection is opened, so a call to instance made during the opening gets
    // this controller instead of making a second one. When the last reference goes, the deletion
    // waits for the event loop.
    sharedController() = QSharedPointer<SchedulingClientController>(controller, &QObject::deleteLater);
    plainController = controller;
    if (QCoreApplication::applicationName().startsWith(SchedulingMessages::testPrefix))
        OCLOG_INFO("{}: Not starting scheduler because we are testing.", TLCommon::objectDescription(controller));
    else
        controller->openServiceConnection();
    return sharedController();
}

SchedulingClientController::SchedulingClientController()
{
    setUpdatesManager(new SchedulingUpdatesManager);
    m_registrationManager = m_updatesManager->registrationManager();
    connect(m_registrationManager, &UserRegistrationManager::registrationsUpdated, this,
            &SchedulingClientController::followRegistrations);
}

SchedulingClientController::~SchedulingClientController()
{
    if (plainController == this) {
        plainController = nullptr;
        sharedController().clear();
    }
    delete m_updatesManager;
}

void SchedulingClientController::setUpdatesManager(SchedulingUpdatesManager *manager)
{
    if (m_updatesManager == manager)
        return;
    m_updatesManager = manager;
    Q_EMIT updatesManagerChanged(m_updatesManager);
}

void SchedulingClientController::addUser(const QString &email)
{
    if (m_registrationManager)
        m_registrationManager->addUser(email);
}

void SchedulingClientController::startRecurringMeetingRequests()
{
    // Asks at once, since the timer first fires only after a full period.
    if (m_updatesManager)
        m_updatesManager->requestCalendarLists();
    followRegistrations();
}

void SchedulingClientController::openServiceConnection()
{
    m_rabbitManager = RabbitManager::sharedManager(SchedulingMessages::connectionType);
    m_rabbitConnection = m_rabbitManager->createConnection(SchedulingMessages::serviceId, TLCommon::ocIdentifier(),
                                                           SchedulingMessages::connectionType);
    // The manager is shared by connection type and may be running already, so it is started only
    // from its initial state.
    if (m_rabbitManager->state() == RabbitManager::initial)
        m_rabbitManager->startConnection();
    connect(this, &SchedulingClientController::rabbitConnectionCompletedSignal, m_updatesManager,
            &SchedulingUpdatesManager::rabbitConnectionCompleted, Qt::UniqueConnection);
    connect(this, &SchedulingClientController::stopRabbitConnectionSignal, m_updatesManager,
            &SchedulingUpdatesManager::stopMessageHandling, Qt::UniqueConnection);
    m_updatesManager->setRabbitManager(m_rabbitManager);
    m_updatesManager->setRabbitConnection(m_rabbitConnection);
    // The linked slot runs within this emit, so the manager and the connection have to be set by
    // now.
    Q_EMIT rabbitConnectionCompletedSignal();
    Q_EMIT clientsCreated();
    startRecurringMeetingRequests();
}

void SchedulingClientController::followRegistrations()
{
    if (!m_registrationManager)
        return;
    const bool wanted = !m_registrationManager->registrations().isEmpty();
    if (!wanted) {
        if (m_meetingQueryTimer)
            m_meetingQueryTimer->stop();
        return;
    }
    if (!m_meetingQueryTimer) {
        m_meetingQueryTimer = new QTimer(this);
        connect(m_meetingQueryTimer, &QTimer::timeout, this, [this] {
            if (m_updatesManager)
                m_updatesManager->requestCalendarLists();
        });
    }
    const int period = settingValue(QStringLiteral("meetingQueryPeriod"), 60000).toInt();
    // Zero, a negative number and a text that is no number (toInt gives 0) fall back to one
    // minute; a timer with interval 0 would fire on every turn of the event loop.
    m_meetingQueryTimer->setInterval(period > 0 ? period : 60000);
    if (!m_meetingQueryTimer->isActive())
        m_meetingQueryTimer->start();
}
