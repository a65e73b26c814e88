#include "OrbicasterClients.h"

#include "ApplicationLogging.h"

namespace OCC {

namespace {

const QString countKey = QStringLiteral("clientConnections");

}

OrbicasterClients::OrbicasterClients(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

void OrbicasterClients::setConnectionCount(int value)
{
    if (m_connectionCount == value)
        return;
    m_connectionCount = value;
    Q_EMIT connectionCountChanged(m_connectionCount);
}

void OrbicasterClients::handleMessage(QVariantMap msg)
{
    if (msg.value(QStringLiteral("request")).toString() != QLatin1String("orbicasterClientListUpdate"))
        return;
    // A report without a usable count still replaces the old one: a stale count would claim
    // people the hub no longer has.
    bool ok = false;
    const int count = msg.value(countKey).toInt(&ok);
    if (!ok && msg.contains(countKey))
        OCLOG_WARN("{}: the hub reported a client count that is not a number; taking it as 0", metaObject()->className());
    setConnectionCount(ok ? count : 0);
}

}
