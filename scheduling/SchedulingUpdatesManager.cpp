/*
 * Joins a calendar manager and a registration manager to the scheduling service. Outgoing requests
 * of both managers arrive as signals at sendComponentMessage, which sends them under one service
 * id. Incoming messages enter at handleMessage: status and preference replies are handled here,
 * and known meeting messages go on to the calendar manager. A change in the registered addresses
 * travels from the registration manager through registrationsUpdated to the calendar manager.
 * Receiving starts when rabbitConnectionCompleted runs, and the preferences are asked for at that
 * point.
 */
#include "SchedulingUpdatesManager.h"

#include "ApplicationLogging.h"
#include "NetworkConnection.h"
#include "SchedulingMessages.h"
#include "TLCommon.h"

namespace {

const QString emailKey = QStringLiteral("email");

}

SchedulingUpdatesManager::SchedulingUpdatesManager(QObject *parent)
    : SchedulingClientComponent(parent)
    , m_calendarManager(new MeetingCalendarManager(this))
    , m_registrationManager(new UserRegistrationManager)
{
    connect(m_calendarManager, &SchedulingComponent::sendMessage, this, &SchedulingUpdatesManager::sendComponentMessage);
    connect(m_registrationManager, &UserRegistrationManager::registrationsUpdated, this,
            &SchedulingUpdatesManager::registrationsUpdated);
    // The four signals share the signature (QString, QVariantMap), so their pointers have one type
    // and fit one list and one slot. A request signal added to the registration manager must be
    // listed here too, or its request is never sent.
    for (auto signal : {&UserRegistrationManager::updateUserPreference, &UserRegistrationManager::deregisterUser,
                        &UserRegistrationManager::statusOfUser, &UserRegistrationManager::preferenceOfUser})
        connect(m_registrationManager, signal, this, &SchedulingUpdatesManager::sendComponentMessage);
    m_calendarManager->setRegistrationManager(m_registrationManager);
}

SchedulingUpdatesManager::~SchedulingUpdatesManager()
{
    // Made without a parent and kept for this manager's whole life.
    delete m_registrationManager;
}

void SchedulingUpdatesManager::setCalendarManager(MeetingCalendarManager *manager)
{
    if (m_calendarManager == manager)
        return;
    m_calendarManager = manager;
    Q_EMIT calendarManagerChanged(m_calendarManager);
}

void SchedulingUpdatesManager::setRegistrationManager(UserRegistrationManager *manager)
{
    if (m_registrationManager == manager)
        return;
    m_registrationManager = manager;
    Q_EMIT registrationManagerChanged(m_registrationManager);
}

void SchedulingUpdatesManager::updatePreference(bool email, bool preference)
{
    if (m_registrationManager)
        m_registrationManager->updatePreference(email, preference);
}

// False also stands for no manager and for no registered address, since byEmail follows the first
// registration.
bool SchedulingUpdatesManager::getByEmail() const
{
    return m_registrationManager && m_registrationManager->byEmail();
}

bool SchedulingUpdatesManager::getByInApp() const
{
    return m_registrationManager && m_registrationManager->byInApp();
}

void SchedulingUpdatesManager::requestCalendarLists()
{
    if (m_calendarManager)
        m_calendarManager->requestCalendarLists();
}

void SchedulingUpdatesManager::registrationsUpdated()
{
    if (m_calendarManager)
        m_calendarManager->registrationsUpdated();
}

void SchedulingUpdatesManager::rabbitConnectionCompleted()
{
    startMessageHandling();
}

void SchedulingUpdatesManager::startMessageHandling()
{
    // Receiving is connected before the questions go out; in the other order an answer could
    // arrive while nothing listens.
    connectReceiving();
    if (m_registrationManager)
        m_registrationManager->checkPreference();
}

void SchedulingUpdatesManager::stopMessageHandling()
{
    disconnectReceiving();
}

void SchedulingUpdatesManager::handleMessage(QVariantMap msg)
{
    const QString request = NetworkConnection::metaRequest(msg);
    if (request == SchedulingMessages::checkStatus)
        handleCheckStatusResponse(msg);
    else if (request == SchedulingMessages::checkPreference)
        handleCheckPreferenceResponse(msg);
    else
        handleMeetingMessage(msg, request);
}

void SchedulingUpdatesManager::handleMeetingMessage(QVariantMap msg, QString request)
{
    OCLOG_INFO("Scheduling Updates Manager: Handle meeting message");
    // Only these five names reach the calendar manager. Any other name ends here with a log line
    // that shows at most its first 64 characters.
    if (request != SchedulingMessages::calendarList && request != SchedulingMessages::meetingStart
        && request != SchedulingMessages::meetingWillStart && request != SchedulingMessages::meetingDelayed
        && request != SchedulingMessages::meetingEnd) {
        // The name is the service's text: printed as data, never as a format.
        OCLOG_INFO("{}: message \"{}\" is not handled", TLCommon::objectDescription(this), request.left(64));
        return;
    }
    if (m_calendarManager)
        m_calendarManager->processMeetingMessage(msg, request);
}

void SchedulingUpdatesManager::sendComponentMessage(QString request, QVariantMap msg)
{
    OCLOG_DEBUG("SchedulingUpdatesManager: Send message {}", request);
    sendToService(request, msg, SchedulingMessages::serviceId);
    // Emitted once the request has been handed to sendToService; it reports no delivery and no
    // answer.
    Q_EMIT sendMessageSent(request, SchedulingMessages::serviceId);
}

void SchedulingUpdatesManager::handleCheckStatusResponse(QVariantMap msg)
{
    const QString status = msg.value(QStringLiteral("status-response")).toString();
    const QString email = msg.value(emailKey).toString();
    // The comparison is exact, upper and lower case included. A reply without an "email" entry
    // gives an empty string, which is looked up like any other address. registeredEmails also
    // refreshes the manager's registeredAddresses property on the way.
    if (!m_registrationManager || !m_registrationManager->registeredEmails().contains(email)) {
        OCLOG_INFO("{}: a status for an address that is not registered here changes nothing",
                   TLCommon::objectDescription(this));
        return;
    }
    Q_EMIT checkStatusReturned(status, email);
    // The calendars stay listed while their fresh copies are on the way.
    requestCalendarLists();
}

void SchedulingUpdatesManager::handleCheckPreferenceResponse(QVariantMap msg)
{
    // The values are applied first, so that a listener to updatePreferenceInSettings already reads
    // the new ones through getByEmail and getByInApp. The signal follows even when the reply named
    // an unknown address and changed nothing.
    if (m_registrationManager)
        m_registrationManager->applyPreferences(msg);
    Q_EMIT updatePreferenceInSettings();
}
