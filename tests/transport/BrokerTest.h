#pragma once

// The test broker started by scripts/test.sh inside the test network namespace, and small helpers
// for the broker tests: settings that point the managers at it, and a recorder of what a
// connection receives.

#include "ApplicationSettingsManager.h"
#include "CapturedLog.h"
#include "ChildProcess.h"
#include "NetworkConnection.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <QtTest>

#include <memory>

namespace BrokerTest {

inline QString env(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

inline bool available()
{
    return !env("ORBICASTER_TEST_AMQP_HOST").isEmpty();
}

inline QString host() { return env("ORBICASTER_TEST_AMQP_HOST"); }
inline int tlsPort() { return env("ORBICASTER_TEST_AMQP_TLS_PORT").toInt(); }
inline QString user() { return env("ORBICASTER_TEST_AMQP_USER"); }
inline QString password() { return env("ORBICASTER_TEST_AMQP_PASSWORD"); }
inline QString virtualHost() { return QString::fromLatin1(QUrl::toPercentEncoding(env("ORBICASTER_TEST_AMQP_VHOST"))); }
inline QString caPath() { return env("ORBICASTER_TEST_AMQP_CA"); }

// Runs the test broker's control tool (stop_app, start_app, ...); true when it succeeded. The
// broker is shared, so tests that stop it run serially.
inline bool rabbitmqctl(const QString &command)
{
    const ChildProcess::Result result =
        ChildProcess::run(env("ORBICASTER_TEST_RABBITMQCTL"), {QStringLiteral("-q"), command}, 120000);
    if (!result.succeeded())
        qWarning("rabbitmqctl %s: %s", qPrintable(command),
                 result.ended ? result.errorOutput.constData() : "did not finish");
    return result.succeeded();
}

// Group protocols whose managers the tests make; "" stands for the plain manager.
inline const QStringList prefixes {QString(), QStringLiteral("Orbicaster"), QStringLiteral("CrossRoom"),
                                   QStringLiteral("PMQConnect")};

inline void set(const QString &key, const QVariant &value)
{
    ApplicationSettingsManager::instance()->setValue(key, value);
}

// Every manager made from now on reaches the test broker, and retries come quickly.
inline void configure(int retryDelayMs = 500)
{
    for (const QString &prefix : prefixes) {
        const QString base = QStringLiteral("netMessenger") + prefix;
        set(base + QStringLiteral("HostName"), host());
        set(base + QStringLiteral("HostPort"), tlsPort());
        set(base + QStringLiteral("Login"), user());
        set(base + QStringLiteral("Password"), password());
        set(base + QStringLiteral("VirtualHost"), virtualHost());
        set(base + QStringLiteral("CaCertificates"), caPath());
    }
    set(QStringLiteral("netMessengerRetryDelay"), retryDelayMs);
    // The cross-room device manager's own bridge reaches the gateway named here once the broker
    // answers: a closed local port, unless the test gave its gateway.
    if (settingValue(QStringLiteral("janusAddress")).toString().isEmpty())
        set(QStringLiteral("janusAddress"), QStringLiteral("ws://127.0.0.1:9/"));
}

// What a broker test case sets up once it knows the broker is there: what the logger writes is
// captured, and managers made from then on reach the test broker.
inline std::shared_ptr<CapturedLog> attachLogAndConfigure()
{
    std::shared_ptr<CapturedLog> log = CapturedLog::attach();
    configure();
    return log;
}

// Managers, clients and connections are released with deleteLater: let them go for real.
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A group of its own for every test, so that no test hears another one.
inline QString uniqueGroup(const QString &name)
{
    return QStringLiteral("tst-%1-%2").arg(name, QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
}

struct Received
{
    QVariantMap message;
    QString routingKey;
    QString request() const { return NetworkConnection::metaRequest(message); }
};

// Records what a connection hands out.
class Recorder
{
public:
    explicit Recorder(const QSharedPointer<RabbitConnection> &connection)
        : m_received(std::make_shared<QList<Received>>())
    {
        auto received = m_received;
        QObject::connect(connection.data(), &NetworkConnection::handleMessage, connection.data(),
                         [received](QVariantMap message, QString routingKey) {
                             received->append({message, routingKey});
                         });
    }

    QList<Received> all() const { return *m_received; }
    int count() const { return m_received->size(); }
    QStringList requests() const
    {
        QStringList names;
        for (const Received &item : qAsConst(*m_received))
            names.append(item.request());
        return names;
    }
    void clear() { m_received->clear(); }

private:
    std::shared_ptr<QList<Received>> m_received;
};

inline QVariantMap withMeta(const QVariantMap &payload, const QVariantMap &meta)
{
    QVariantMap message = payload;
    message.insert(QStringLiteral("!meta"), meta);
    return message;
}

}

// Generous: a broker restart or a TLS handshake on a loaded machine.
constexpr int brokerPatience = 30000;
