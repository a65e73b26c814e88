#pragma once

#include "RabbitManager.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// The cross-room device manager as the session sees it: this laptop's own device key and the keys
// of the remote parties it has met in linked rooms. This is the stand-in until the linked-room
// conferencing lands: it keeps the own key and the hub's bridge key, knows no remote parties yet,
// and has no broker connection of its own.
class RemoteJanusManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString key READ key NOTIFY keyChanged)

public:
    // The process-wide manager: made on first use, never freed.
    static RemoteJanusManager *instance();

    explicit RemoteJanusManager(QObject *parent = nullptr);

    QString key() const { return m_key; }
    // The bridge key the publisher currently uses: the hub's, or empty for its own.
    QString bridgeKey() const { return m_bridgeKey; }

    void generateNewKey();
    virtual QStringList remoteDeviceKeys();
    virtual void handleRemoteDeviceKey(QString key);

Q_SIGNALS:
    void keyChanged(QString key);
    void generatedNewKey(QString key);

public Q_SLOTS:
    void handleRemoteBridgeKey(QString key);
    void resetRemoteBridgeKey();
    virtual QSharedPointer<RabbitManager> janusRabbitManager();

private:
    QString m_key;
    QString m_bridgeKey;
};
