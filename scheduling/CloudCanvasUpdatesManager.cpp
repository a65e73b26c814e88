/*
 * Carries canvas requests to the service and its answers back. The session manager's signals
 * become messages queued to the broker connection; list answers return to the session manager,
 * while answers to new and open requests are passed on to the hub through the peer connection.
 * Those two are passed on only if a matching request is waiting in m_pending, and under the
 * address noted with that request. A connection must be set before handling starts, and handling
 * is what links to it.
 */
#include "CloudCanvasUpdatesManager.h"

#include "ApplicationLogging.h"
#include "CanvasAccessList.h"
#include "CloudCanvasMessages.h"
#include "NetworkConnection.h"
#include "OrbicasterClientManager.h"
#include "PeerConnection.h"
#include "SchedulingMessages.h"
#include "TLCommon.h"

using namespace CloudCanvasMessages;

CloudCanvasUpdatesManager::CloudCanvasUpdatesManager(QObject *parent)
    : QObject(parent)
    , m_sessionManager(nullptr)
    , m_registrationManager(nullptr)
{
    setSessionManager(new CloudCanvasSessionManager(this));
    connect(m_sessionManager, &CloudCanvasSessionManager::requestCanvasListForEmail, this,
            &CloudCanvasUpdatesManager::requestCanvasListForEmail);
    connect(m_sessionManager, &CloudCanvasSessionManager::requestNewCanvas, this,
            &CloudCanvasUpdatesManager::requestUserCanvasNew);
    connect(m_sessionManager, &CloudCanvasSessionManager::requestOpenCanvas, this,
            &CloudCanvasUpdatesManager::requestUserCanvasOpen);
    connect(m_sessionManager, &CloudCanvasSessionManager::requestRemoveCanvas, this,
            &CloudCanvasUpdatesManager::requestUserCanvasRemove);
    m_registrationManager = new UserRegistrationManager;
    // Registrations that change before a connection is set lead to requests that
    // sendComponentMessage drops; startMessageHandling asks for all of them again.
    connect(m_registrationManager, &UserRegistrationManager::registrationsUpdated, m_sessionManager,
            &CloudCanvasSessionManager::requestAllCanvases);
    m_sessionManager->setRegistrationManager(m_registrationManager);
}

CloudCanvasUpdatesManager::~CloudCanvasUpdatesManager()
{
    // Cut first, so that no answer arrives while the session manager is being taken down.
    stopMessageHandling();
    // The session manager goes first: it reads the registrations while it lets its lists go.
    delete m_sessionManager;
    m_sessionManager = nullptr;
    // Made without a parent and kept for this manager's whole life.
    delete m_registrationManager;
}

void CloudCanvasUpdatesManager::setSessionManager(CloudCanvasSessionManager *manager)
{
    if (m_sessionManager == manager)
        return;
    m_sessionManager = manager;
    Q_EMIT sessionManagerChanged(m_sessionManager);
}

void CloudCanvasUpdatesManager::setRegistrationManager(UserRegistrationManager *manager)
{
    if (m_registrationManager == manager)
        return;
    m_registrationManager = manager;
    Q_EMIT registrationManagerChanged(m_registrationManager);
}

void CloudCanvasUpdatesManager::setRabbitConnection(const QSharedPointer<RabbitConnection> &connection)
{
    if (m_rabbitConnection == connection)
        return;
    // Cuts the link to the former connection. The new one is not listened to until
    // startMessageHandling runs.
    stopMessageHandling();
    m_rabbitConnection = connection;
}

void CloudCanvasUpdatesManager::rabbitConnectionCompleted()
{
    startMessageHandling();
}

void CloudCanvasUpdatesManager::startMessageHandling()
{
    // One link: a second one would hand every answer over twice.
    if (m_rabbitConnection && !m_receiving) {
        // Linked before the requests below go out, so no answer to them can be missed. Having this
        // object as context ends the link when it is destroyed.
        m_receiving = connect(m_rabbitConnection.data(), &NetworkConnection::handleMessage, this,
                              [this](QVariantMap message, QString) { handleMessage(message); });
    }
    if (m_sessionManager)
        m_sessionManager->requestAllCanvases();
}

void CloudCanvasUpdatesManager::stopMessageHandling()
{
    if (m_receiving)
        disconnect(m_receiving);
    // Emptied so that the next start makes a new link.
    m_receiving = {};
}

void CloudCanvasUpdatesManager::requestCanvasListForEmail(QString email)
{
    // The fallback address for canvases that carry none. A refresh over a, then b leaves b here.
    m_currentEmail = email;
    sendComponentMessage(listRequest, {{emailKey, email}});
}

void CloudCanvasUpdatesManager::requestUserCanvasNew(QString name)
{
    const QString email = addressForNewCanvas();
    // The identifier stays empty because the canvas does not exist yet; the answer is matched to
    // the oldest waiting request of its kind.
    m_pending.append({newMessage, email, QString()});
    sendComponentMessage(newRequest, {{requestKey, newRequest}, {emailKey, email}, {nameKey, name}});
}

void CloudCanvasUpdatesManager::requestUserCanvasOpen(QSharedPointer<CanvasAccessEntry> canvas)
{
    if (!canvas)
        return;
    QVariantMap msg = canvas->toVariantMap();
    // Taken once and used for both the message and the pending record, so the hub later gets the
    // same address the service was asked under.
    const QString email = addressOf(*canvas);
    msg.insert(requestKey, openRequest);
    msg.insert(emailKey, email);
    m_pending.append({openMessage, email, canvas->uuid()});
    sendComponentMessage(openRequest, msg);
}

void CloudCanvasUpdatesManager::requestUserCanvasRemove(QSharedPointer<CanvasAccessEntry> canvas)
{
    if (!canvas)
        return;
    // Nothing is added to m_pending here: no answer to a deletion is acted on.
    QVariantMap msg = canvas->toVariantMap();
    msg.insert(requestKey, deleteRequest);
    msg.insert(emailKey, addressOf(*canvas));
    sendComponentMessage(deleteRequest, msg);
}

// Handles the service's answer to an open request, not the user's wish to open, which enters
// through requestUserCanvasOpen.
void CloudCanvasUpdatesManager::requestOpenCanvas(QVariantMap msg)
{
    PendingAnswer request;
    if (!takePending(openMessage, msg, &request))
        return;
    handToHub(msg, hubOpenCanvas, request.email);
}

void CloudCanvasUpdatesManager::requestNewCanvas(QVariantMap msg)
{
    PendingAnswer request;
    if (!takePending(newMessage, msg, &request))
        return;
    handToHub(msg, hubNewCanvas, request.email);
}

void CloudCanvasUpdatesManager::sendComponentMessage(QString request, QVariantMap msg)
{
    msg.insert(SchedulingMessages::clientIdKey, TLCommon::ocIdentifier());
    OCLOG_DEBUG("CloudCanvas Updates Manager: Send message");
    if (!m_rabbitConnection)
        return;
    // Queued, so the call runs later on the connection's own thread with copies of the arguments,
    // and calls keep their order. The method is looked up by name at run time: a change to its
    // name or parameter types still compiles, but the call then fails.
    QMetaObject::invokeMethod(m_rabbitConnection.data(), "sendRequest", Qt::QueuedConnection, Q_ARG(QString, request),
                              Q_ARG(QVariantMap, msg), Q_ARG(QString, serviceId));
}

void CloudCanvasUpdatesManager::handleMessage(QVariantMap msg)
{
    // Picks the handler; a message of any other kind has no effect.
    const QString request = NetworkConnection::metaRequest(msg);
    if (request == listMessage)
        handleCanvasList(msg);
    else if (request == newMessage)
        requestNewCanvas(msg);
    else if (request == openMessage)
        requestOpenCanvas(msg);
}

void CloudCanvasUpdatesManager::handleCanvasList(const QVariantMap &msg)
{
    const QString email = msg.value(emailKey).toString();
    // An answer without a canvas list makes an empty one, which clears the rows of its address
    // just as an account without canvases does.
    auto *list = new CanvasAccessList(msg.value(canvasListKey).toList());
    if (m_sessionManager)
        m_sessionManager->handleCanvasListForEmail(list, email);
    else
        list->deleteLater();
}

// Finds the request an answer belongs to and removes it, so one request lets one answer through; a
// repeated answer is dropped unless another request of its kind still waits.
bool CloudCanvasUpdatesManager::takePending(const QString &answer, const QVariantMap &msg, PendingAnswer *taken)
{
    const QString canvas = msg.value(identifierKey).toString();
    int found = -1;
    // The oldest request of the right kind is the fallback, and an equal identifier beats it. With
    // open X, new, open Y waiting, an open answer for Y first notes index 0, then takes index 2;
    // one without an identifier, or with an unknown one, takes index 0.
    for (int i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).answer != answer)
            continue;
        if (found < 0)
            found = i;
        if (!canvas.isEmpty() && m_pending.at(i).canvasIdentifier == canvas) {
            found = i;
            break;
        }
    }
    // An answer nobody here asked for must not make the hub open or create a canvas.
    if (found < 0) {
        OCLOG_INFO("{}: \"{}\" answers no request of this session and is dropped", TLCommon::objectDescription(this),
                   answer);
        return false;
    }
    *taken = m_pending.takeAt(found);
    return true;
}

void CloudCanvasUpdatesManager::handToHub(QVariantMap msg, const QString &request, const QString &email)
{
    // Both values overwrite those of the answer: the hub sees its own request name, and the
    // address comes from the pending request rather than from the service's message.
    msg.insert(requestKey, request);
    msg.insert(emailKey, email);
    OCLOG_DEBUG("CloudCanvas Updates Manager: Send peer message - {}", msg);
    // Emitted whether or not there is a peer connection; without one the message goes no further
    // than this signal.
    Q_EMIT handedToHub(msg);
    if (OrbicasterClientManager *client = OrbicasterClientManager::instance(); client && client->peerConnection())
        client->peerConnection()->sendDataChannelMessage(msg);
}

QString CloudCanvasUpdatesManager::addressOf(const CanvasAccessEntry &canvas) const
{
    // An entry has no address until its list, or another holder, gives it one.
    return canvas.email().isEmpty() ? m_currentEmail : canvas.email();
}

QString CloudCanvasUpdatesManager::addressForNewCanvas() const
{
    // A new canvas goes to the first registered address. With none registered, the address last
    // asked for its list is used, which is empty if there was no such request.
    const QStringList emails = m_registrationManager ? m_registrationManager->registeredEmails() : QStringList();
    return emails.isEmpty() ? m_currentEmail : emails.constFirst();
}
