#pragma once

#include "OrbicasterPeerComponent.h"

namespace OCC {

// The meeting the hub runs on a hosted meeting service: which service, its join link and whether
// the hub's meeting mode is on. Asked for on every connect; the last answer survives a
// disconnect, so the header keeps its button until the next hub says otherwise.
class ManagedVC : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(QString managedVCType READ managedVCType WRITE setManagedVCType NOTIFY managedVCTypeChanged)
    Q_PROPERTY(QString managedVCUrl READ managedVCUrl WRITE setManagedVCUrl NOTIFY managedVCUrlChanged)
    Q_PROPERTY(bool vcModeActive READ vcModeActive WRITE setVcModeActive NOTIFY vcModeActiveChanged)

public:
    explicit ManagedVC(QObject *parent = nullptr);

    QString managedVCType() const { return m_managedVCType; }
    void setManagedVCType(const QString &value);
    QString managedVCUrl() const { return m_managedVCUrl; }
    void setManagedVCUrl(const QString &value);
    bool vcModeActive() const { return m_vcModeActive; }
    void setVcModeActive(bool value);

Q_SIGNALS:
    void managedVCTypeChanged(QString value);
    void managedVCUrlChanged(QString value);
    void vcModeActiveChanged(bool value);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void handleConnect() override;

private:
    QString m_managedVCType;
    QString m_managedVCUrl;
    bool m_vcModeActive = false;
};

}
