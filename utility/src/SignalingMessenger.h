#pragma once

#include "ConnectionStatusType.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

// The transport of one client session to one hub: carries its signalling envelopes and tells
// whether it is usable. The base does nothing; each kind of route overrides the operations.
class SignalingMessenger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString connectionInfo READ connectionInfo NOTIFY connectionInfoChanged)
    Q_PROPERTY(ConnectionStatusType::Value connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)

public:
    // connectionInfo: the normalised hub key (relay route) or the dotted hub address (local route).
    explicit SignalingMessenger(const QString &connectionInfo, QObject *parent = nullptr);

    QString connectionInfo() const { return m_connectionInfo; }
    ConnectionStatusType::Value connectionStatus() const { return m_connectionStatus; }

    virtual void start();
    virtual void stop();
    virtual void forceRecovery();

public Q_SLOTS:
    // The request is read from the envelope's "!meta" "request".
    virtual void sendMessage(QVariantMap message);

Q_SIGNALS:
    void connectionInfoChanged(QString value);
    void connectionStatusChanged(ConnectionStatusType::Value value);
    void handleMessage(QVariantMap message);

protected:
    void setConnectionStatus(ConnectionStatusType::Value status);

private:
    void setConnectionInfo(const QString &connectionInfo);

    QString m_connectionInfo;
    ConnectionStatusType::Value m_connectionStatus = ConnectionStatusType::Closed;
};
