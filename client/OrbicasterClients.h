#pragma once

#include "OrbicasterPeerComponent.h"

namespace OCC {

// How many laptops the hub has in its session, this one included, as the hub last reported it.
// The count survives a disconnect: only the hub's next report changes it.
class OrbicasterClients : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(int connectionCount READ connectionCount WRITE setConnectionCount NOTIFY connectionCountChanged)

public:
    explicit OrbicasterClients(QObject *parent = nullptr);

    int connectionCount() const { return m_connectionCount; }
    void setConnectionCount(int value);

Q_SIGNALS:
    void connectionCountChanged(int value);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;

private:
    int m_connectionCount = 0;
};

}
