/*
 * Sets up the cloud canvas client: makes the updates manager, joins it to a broker connection for
 * the canvas service, and starts the first round of list requests. The manager exists before the
 * connection is opened, because the signal links need it as their receiver. Creating a canvas is
 * passed down to the session manager, whose signals lead back to the updates manager for sending.
 */
#include "CloudCanvasClientController.h"

#include "ApplicationLogging.h"
#include "CloudCanvasMessages.h"
#include "SchedulingMessages.h"
#include "TLCommon.h"

#include <QCoreApplication>

CloudCanvasClientController::CloudCanvasClientController(QObject *parent)
    : QObject(parent)
{
    setUpdatesManager(new CloudCanvasUpdatesManager);
    // By now the updates manager is in place, so callers find one in a test run too; it merely has
    // no connection to send over.
    if (QCoreApplication::applicationName().startsWith(SchedulingMessages::testPrefix)) {
        OCLOG_INFO("{}: Not starting cloud canvas client because we are testing.", TLCommon::objectDescription(this));
        return;
    }
    openServiceConnection();
}

CloudCanvasClientController::~CloudCanvasClientController()
{
    // Its lists, models and connection reference go with it.
    delete m_updatesManager;
}

void CloudCanvasClientController::setUpdatesManager(CloudCanvasUpdatesManager *manager)
{
    if (m_updatesManager == manager)
        return;
    m_updatesManager = manager;
    Q_EMIT updatesManagerChanged(m_updatesManager);
}

void CloudCanvasClientController::createNewCloudCanvas(const QString &name)
{
    if (m_updatesManager && m_updatesManager->sessionManager())
        m_updatesManager->sessionManager()->createNewCanvas(name);
}

void CloudCanvasClientController::openServiceConnection()
{
    m_rabbitManager = RabbitManager::sharedManager(SchedulingMessages::connectionType);
    m_rabbitConnection = m_rabbitManager->createConnection(CloudCanvasMessages::serviceId, TLCommon::ocIdentifier(),
                                                           SchedulingMessages::connectionType);
    // The manager comes from sharedManager and may already have been started elsewhere, so it is
    // started only from its initial state.
    if (m_rabbitManager->state() == RabbitManager::initial)
        m_rabbitManager->startConnection();
    connect(this, &CloudCanvasClientController::rabbitConnectionCompletedSignal, m_updatesManager,
            &CloudCanvasUpdatesManager::rabbitConnectionCompleted);
    connect(this, &CloudCanvasClientController::stopRabbitConnectionSignal, m_updatesManager,
            &CloudCanvasUpdatesManager::stopMessageHandling);
    // Must come before the signal below: its slot links to the connection stored here and sends
    // the first requests over it.
    m_updatesManager->setRabbitConnection(m_rabbitConnection);
    // The connection holds the requests until the broker has its exchange and queue.
    Q_EMIT rabbitConnectionCompletedSignal();
}
