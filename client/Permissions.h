#pragma once

#include "OrbicasterPeerComponent.h"

namespace OCC {

// Whether the hub lets this laptop control its canvas and download from it. The screens refuse
// those actions while it reads false; it reads false from the end of a session until the next
// hub answers.
class Permissions : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(bool permission READ permission WRITE setPermission NOTIFY permissionChanged)

public:
    explicit Permissions(QObject *parent = nullptr);

    bool permission() const { return m_permission; }
    void setPermission(bool value);

Q_SIGNALS:
    void permissionChanged(bool value);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void handleDisconnect() override;
    void handleConnect() override;
    // Asks the hub for the current permission; its answer sets permission.
    void updatePermission();

private:
    bool m_permission = true;
};

}
