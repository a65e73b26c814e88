#pragma once

// The client's own state, shared by AmqpClient, AmqpExchange and AmqpQueue; not part of the
// library's interface.

#include "AmqpClient.h"
#include "AmqpClientWorker.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QThread>

#include <utility>

class AmqpClient::Private
{
public:
    // Runs f(worker) on the worker's thread, after every operation posted before it.
    template <typename Function>
    void post(Function &&function)
    {
        AmqpClientWorker *target = worker;
        QMetaObject::invokeMethod(
            target, [target, function = std::forward<Function>(function)]() { function(target); },
            Qt::QueuedConnection);
    }

    void postOptions()
    {
        post([options = options](AmqpClientWorker *w) { w->setOptions(options); });
    }

    QThread thread;
    AmqpClientWorker *worker = nullptr;
    AmqpClientWorker::Options options;
    bool sslConfigured = false;
    QSslConfiguration sslConfiguration;

    bool connected = false;
    Amqp::Error error = Amqp::NoError;
    QString errorString;

    QHash<QString, QPointer<AmqpExchange>> exchanges;
    QHash<quint64, QPointer<AmqpQueue>> queues;
    QHash<QString, quint64> namedQueues;
    quint64 nextQueueId = 1;
};
