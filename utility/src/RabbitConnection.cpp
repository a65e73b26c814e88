/*
 * Keeps an exchange and a queue on the manager's broker for one group, publishing what the owner
 * sends and passing deliveries on through handleMessage. The manager's state drives it: connected
 * runs start, then exchangeDeclared, then queueDeclared, and each step goes on at once when its
 * object is declared already or else waits for the declared signal. Sends made before that chain
 * is complete collect in m_waiting, and flushWaitingMessages empties the list in order before a
 * newer message goes out. Both objects are held through QPointer because others may delete them,
 * so readiness is worked out afresh at each use.
 */
#include "RabbitConnection.h"

#include "AmqpExchange.h"
#include "AmqpQueue.h"
#include "ApplicationLogging.h"
#include "BrokerDefaults.h"
#include "MessageEnvelope.h"
#include "TLCommon.h"

#include <QDateTime>
#include <QMetaObject>

RabbitConnection::RabbitConnection(const QString &groupName, const QString &identifier,
                                   QSharedPointer<RabbitManager> manager, QObject *parent)
    : NetworkConnection(groupName, identifier, parent)
    , m_manager(manager)
    , m_waitingLimit(BrokerDefaults::number(BrokerDefaults::waitingLimitKey, BrokerDefaults::waitingLimit))
    , m_waitingLifetime(BrokerDefaults::number(BrokerDefaults::waitingLifetimeKey, BrokerDefaults::waitingLifetime))
{
    // Only later changes arrive here. The state the manager is in already is handed over by
    // RabbitManager::createConnection after construction, when start and the other virtual steps
    // reach a derived class.
    connect(m_manager.data(), &RabbitManager::stateChanged, this, &RabbitConnection::onRabbitStateChanged);
}

RabbitConnection::~RabbitConnection()
{
    if (RabbitManager::debugEnabled())
        OCLOG_DEBUG("{}<{}>: Deleted connection", TLCommon::objectDescription(this), identifier());
    if (!m_waiting.isEmpty())
        OCLOG_DEBUG("{}<{}>: {} waiting messages discarded", TLCommon::objectDescription(this), identifier(),
                    m_waiting.size());

    // A broker-named queue is this connection's alone: unbind it and let it go. A named queue
    // (an owner's) and the exchange are the client's objects for their names, which other
    // connections of this process may be using, so they are only forgotten.
    if (m_queue && m_queueName.isEmpty()) {
        // Cut first, so that the queue's destruction does not call back into this object through
        // followObject.
        m_queue->disconnect(this);
        for (const QString &key : qAsConst(m_routingKeys))
            m_queue->unbind(groupName(), key);
        m_queue->deleteLater();
        m_queue = nullptr;
    }
    forgetObjects();
}

// m_queueReady alone is not enough: it stays true when somebody else deletes the queue, while the
// QPointer turns null by itself. The client is asked for as well, since the manager can let it go
// before this connection hears of the new state.
bool RabbitConnection::isReady() const
{
    return m_exchange && m_queue && m_queueReady && m_manager->amqpClient();
}

void RabbitConnection::onRabbitStateChanged(RabbitManager::RabbitState state)
{
    if (RabbitManager::debugEnabled())
        OCLOG_DEBUG("{}({}): Rabbit State Changed {}", TLCommon::objectDescription(this), identifier(), int(state));
    switch (state) {
    case RabbitManager::connected:
        start();
        break;
    case RabbitManager::failed:
    case RabbitManager::disconnected:
        // The broker lost them; the next connected state declares everything afresh.
        deleteObjects();
        break;
    // Also the state handed to a connection made before its manager was started; nothing is held
    // then and the case does nothing. No unbinding here, unlike in the destructor, as the client
    // is already released.
    case RabbitManager::initial:
        // A stopped manager let its client go: what this connection holds belongs to a client that
        // the manager may never use again.
        if (m_queue && m_queueName.isEmpty()) {
            m_queue->disconnect(this);
            m_queue->deleteLater();
        }
        forgetObjects();
        break;
    case RabbitManager::attempting:
        break;
    }
}

// Runs from the queued call of followObject, when the deleted object's QPointer is null. Without a
// connected manager it does nothing, because the next connected state calls start anyway.
void RabbitConnection::startIfNeeded()
{
    if (!isReady() && m_manager->state() == RabbitManager::connected)
        start();
}

void RabbitConnection::followObject(QObject *object)
{
    // Whoever deletes the object (a broker loss, another connection of the group), this
    // connection rebuilds what is missing once the broker is there.
    connect(object, &QObject::destroyed, this,
            [this] { QMetaObject::invokeMethod(this, &RabbitConnection::startIfNeeded, Qt::QueuedConnection); });
}

// Safe to repeat at any stage: it picks up at the first missing piece. If only the queue was
// deleted, the exchange is still there and declared, so exchangeDeclared is called directly and
// makes a new queue.
void RabbitConnection::start()
{
    if (m_exchange) {
        // Declared already, or its declared signal is on the way.
        if (m_exchange->isDeclared())
            exchangeDeclared();
        return;
    }
    AmqpExchange *exchange = m_manager->createExchange(groupName());
    if (!exchange)
        return;
    // Stored before declaring, because exchangeDeclared returns early when m_exchange is null.
    m_exchange = exchange;
    followObject(exchange);
    connect(exchange, &AmqpExchange::declared, this, &RabbitConnection::exchangeDeclared, Qt::UniqueConnection);
    if (RabbitManager::debugEnabled())
        OCLOG_DEBUG("{}<{}>: New connection", TLCommon::objectDescription(this), identifier());
    // An exchange that is declared already sends no further signal for this connection, so the
    // next step is called by hand. A direct exchange delivers to the queues whose binding key
    // equals the routing key exactly.
    if (exchange->isDeclared())
        exchangeDeclared();
    else
        exchange->declare(QStringLiteral("direct"), Amqp::ExchangeAutoDelete);
}

void RabbitConnection::exchangeDeclared()
{
    if (m_queue) {
        // A second declaration of the exchange (its object is shared by every connection of the
        // group): what waits may go now.
        flushWaitingMessages();
        return;
    }
    if (!m_exchange)
        return;
    OCLOG_DEBUG("{}({}/{}) exchange declared", TLCommon::objectDescription(this), groupName(), identifier());

    // An empty name lets the broker choose one, and the destructor and the initial state treat
    // such a queue as this connection's own.
    AmqpQueue *queue = m_manager->createQueue(m_queueName);
    if (!queue)
        return;
    m_queue = queue;
    // The flag may still be true from an earlier queue that was deleted elsewhere; left so,
    // messages would go out before this queue is declared and bound.
    m_queueReady = false;
    followObject(queue);
    connect(queue, &AmqpQueue::declared, this, &RabbitConnection::queueDeclared, Qt::UniqueConnection);
    if (queue->isDeclared())
        queueDeclared();
    else
        queue->declare(Amqp::QueueDurable | Amqp::QueueAutoDelete);
}

void RabbitConnection::queueDeclared()
{
    if (!m_queue)
        return;
    OCLOG_DEBUG("{}({}/{}) queue declared", TLCommon::objectDescription(this), groupName(), identifier());
    // Connected before consume, so that the first delivery finds a receiver. The unique connection
    // keeps a repeated declared signal from handling each message twice.
    connect(m_queue.data(), &AmqpQueue::messageReceived, this, &RabbitConnection::messageReceived,
            Qt::UniqueConnection);
    // Without acknowledgements the broker counts a message as done once it is sent, so nothing
    // here confirms it and one that fails to parse does not come back.
    m_queue->consume(Amqp::ConsumeNoAck);
    addWaitingKeys();
    // Set after the keys are bound and before the flush, which sends nothing while isReady is
    // false.
    m_queueReady = true;
    flushWaitingMessages();
}

// Gives a new queue the whole key list. Keys may have been added while there was no queue, and a
// queue made after a broker loss starts without the earlier bindings.
void RabbitConnection::addWaitingKeys()
{
    if (!TL_ASSERT(m_queue, QStringLiteral("Rabbit connection not complete before adding keys")))
        return;
    for (const QString &key : qAsConst(m_routingKeys))
        m_queue->bind(groupName(), key);
}

// The key is not recorded, so it is missing from routingKeys, from the rebinding in addWaitingKeys
// and from the unbinding in the destructor. A caller has to bind it again for each new queue.
void RabbitConnection::bindUnlessListed(const QString &key)
{
    if (m_queue && !m_routingKeys.contains(key))
        m_queue->bind(groupName(), key);
}

// Records the key without binding it; the binding follows when queueDeclared runs addWaitingKeys.
// For a queue that is bound already, addRoutingKey is the one to use.
void RabbitConnection::appendRoutingKey(const QString &key)
{
    if (m_routingKeys.contains(key))
        return;
    m_routingKeys.append(key);
    Q_EMIT routingKeysChanged(m_routingKeys);
}

// Without a queue the key is only listed and is bound once one is declared. A key that is listed
// already causes neither a binding nor a signal.
void RabbitConnection::addRoutingKey(QString key)
{
    if (m_routingKeys.contains(key))
        return;
    m_routingKeys.append(key);
    if (m_queue)
        m_queue->bind(groupName(), key);
    Q_EMIT routingKeysChanged(m_routingKeys);
}

// Only listed keys can be removed: one bound through bindUnlessListed is not found here and stays
// bound.
void RabbitConnection::removeRoutingKey(QString key)
{
    if (m_routingKeys.removeAll(key) == 0)
        return;
    if (m_queue)
        m_queue->unbind(groupName(), key);
    Q_EMIT routingKeysChanged(m_routingKeys);
}

// Deletes even the objects shared with other connections, since they are useless after a broker
// loss. Disconnecting first keeps followObject from asking for a rebuild, and clearing the
// pointers makes isReady false now rather than when deleteLater takes effect.
void RabbitConnection::deleteObjects()
{
    m_queueReady = false;
    if (m_queue) {
        m_queue->disconnect(this);
        m_queue->deleteLater();
        m_queue = nullptr;
    }
    if (m_exchange) {
        m_exchange->disconnect(this);
        m_exchange->deleteLater();
        m_exchange = nullptr;
    }
}

void RabbitConnection::forgetObjects()
{
    m_queueReady = false;
    if (m_queue)
        m_queue->disconnect(this);
    if (m_exchange)
        m_exchange->disconnect(this);
    m_queue = nullptr;
    m_exchange = nullptr;
}

void RabbitConnection::send(QVariantMap info)
{
    if (!isReady()) {
        if (RabbitManager::debugEnabled())
            OCLOG_DEBUG("{}({}): Queuing send message", TLCommon::objectDescription(this), identifier());
        // The empty request marks a plain message, which flushWaitingMessages sends to the group
        // without meta data.
        enqueue(QString(), info, QString());
        return;
    }
    // Messages still waiting are older than this one, so they go first and the order of the calls
    // is kept.
    flushWaitingMessages();
    publish(QString(), info, groupName(), false);
}

void RabbitConnection::sendRequest(QString request, QVariantMap info, QString identifier)
{
    if (!isReady()) {
        if (RabbitManager::debugEnabled())
            OCLOG_DEBUG("{}({}): Queuing {} to {}", TLCommon::objectDescription(this), this->identifier(), request,
                        identifier);
        // The bare info is stored; the meta data is built when the message leaves, not when it was
        // queued.
        enqueue(request, info, identifier);
        return;
    }
    flushWaitingMessages();
    publish(request, MessageEnvelope::withMeta(info, buildMeta(request)), identifier, true);
}

// The group name serves as routing key, so the request reaches the queues bound with that name.
void RabbitConnection::sendAllRequest(QString request, QVariantMap info)
{
    sendRequest(request, info, groupName());
}

void RabbitConnection::enqueue(const QString &request, const QVariantMap &info, const QString &identifier)
{
    // A connection that stays down must not hoard every message its owner sends meanwhile.
    if (m_waiting.size() >= m_waitingLimit) {
        // Making room before appending keeps the list at the limit. With a limit of 3 and a, b, c
        // waiting, sending d drops a and leaves b, c, d.
        const WaitingMessage oldest = m_waiting.takeFirst();
        // One line when the list overflows, the count when it drains: not one line per send.
        if (m_overflowDrops++ == 0)
            OCLOG_WARN("{}({}): {} messages are waiting already; dropping the oldest ({} to {})",
                       TLCommon::objectDescription(this), this->identifier(), m_waitingLimit,
                       oldest.request.isEmpty() ? QStringLiteral("message") : oldest.request,
                       oldest.request.isEmpty() ? groupName() : oldest.identifier);
    }
    WaitingMessage message {request, info, identifier, {}};
    message.age.start();
    m_waiting.append(message);
}

// Readiness is checked before each message, so what cannot go now stays in the list, in order. A
// message whose age equals the lifetime is still sent; only an older one is dropped.
void RabbitConnection::flushWaitingMessages()
{
    int expired = 0;
    while (!m_waiting.isEmpty() && isReady()) {
        const WaitingMessage message = m_waiting.takeFirst();
        // Old requests (offers, candidates, probes) only confuse a peer that moved on long ago.
        if (message.age.elapsed() > m_waitingLifetime) {
            ++expired;
            continue;
        }
        if (message.request.isEmpty())
            publish(QString(), message.info, groupName(), false);
        else
            publish(message.request, MessageEnvelope::withMeta(message.info, buildMeta(message.request)),
                    message.identifier, true);
    }
    if (expired > 0)
        OCLOG_WARN("{}({}): dropped {} waiting messages older than {} ms", TLCommon::objectDescription(this),
                   identifier(), expired, m_waitingLifetime);
    // The overflow count is kept while the connection is down and reported once it is ready.
    // Resetting it lets the next overflow log its first drop again.
    if (m_overflowDrops > 0 && isReady()) {
        OCLOG_WARN("{}({}): dropped {} waiting messages beyond the limit of {}", TLCommon::objectDescription(this),
                   identifier(), m_overflowDrops, m_waitingLimit);
        m_overflowDrops = 0;
    }
}

// Callers have checked isReady, so m_exchange is not null here. The envelope is encoded now, which
// fixes the content at the time of the call although the sending happens later.
void RabbitConnection::publish(const QString &request, const QVariantMap &envelope, const QString &routingKey,
                               bool isRequest)
{
    const QString text = QString::fromUtf8(MessageEnvelope::encode(envelope));
    QPointer<RabbitConnection> self(this);
    QPointer<AmqpExchange> exchange(m_exchange);
    // A later turn of the event loop, in call order; a message whose connection or exchange has
    // gone by then is dropped with it.
    QMetaObject::invokeMethod(
        m_exchange.data(),
        [self, exchange, text, request, routingKey, isRequest] {
            if (!self || !exchange)
                return;
            if (RabbitManager::debugEnabled()) {
                if (isRequest)
                    OCLOG_DEBUG("{}({}): Send {} to {}", TLCommon::objectDescription(self), self->identifier(), request,
                                routingKey);
                else
                    OCLOG_DEBUG("{}({}): Send message", TLCommon::objectDescription(self), self->identifier());
            }
            exchange->publish(text, routingKey);
        },
        Qt::QueuedConnection);
}

// Takes one message off the queue for each signal.
void RabbitConnection::messageReceived()
{
    if (!m_queue)
        return;
    if (!TL_ASSERT(m_queue->isEmpty() == false, QStringLiteral("Message already gone!")))
        return;
    const AmqpMessage message = m_queue->dequeue();
    QVariantMap envelope;
    const MessageEnvelope::ParseResult result = MessageEnvelope::parse(message.body, &envelope);
    // Set before the parse result is looked at: even an unreadable message shows that the broker
    // delivers.
    m_manager->setLastReceiveDate(QDateTime::currentDateTime());
    if (result != MessageEnvelope::ParseResult::Ok) {
        OCLOG_DEBUG("Rabbit<{}/{}> invalid received message", groupName(), identifier());
        return;
    }
    if (RabbitManager::debugEnabled())
        OCLOG_DEBUG("{}({}): Received {}", TLCommon::objectDescription(this), identifier(),
                    NetworkConnection::metaRequest(envelope));
    Q_EMIT handleMessage(envelope, message.routingKey);
}
