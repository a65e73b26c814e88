#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class OrbicasterClientManager;

namespace OCC {

// One slice of the session protocol. The session manager routes every message to every
// component of a kind, so each one picks the requests it knows and ignores the rest.
class OrbicasterComponent : public QObject
{
    Q_OBJECT

public:
    explicit OrbicasterComponent(QObject *parent = nullptr);

    // The process-wide session manager, looked up on first use: components are built inside the
    // manager's constructor, before the instance is published.
    OrbicasterClientManager *clientManager();

Q_SIGNALS:
    void sendMessage(QVariantMap msg);
    void connectionError(QString error);
    void connectionWarning(QString warning);

public Q_SLOTS:
    virtual void handleMessage(QVariantMap msg) = 0;
    virtual void handleDisconnect();
    virtual void handleConnect();

protected:
    // Sends {"request": request} with the payload's keys beside it.
    void sendRequest(const QString &request, const QVariantMap &payload = {});

private:
    OrbicasterClientManager *m_clientManager = nullptr;
};

}
