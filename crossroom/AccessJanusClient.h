#pragma once

#include "AccessVideoRoomClient.h"

#include "TLAbstractJanusManager.h"

#include <QPointer>

// The canvas view's video-room client: the program's gateway client, its traffic carried over the
// hub session instead of a connection of its own, subscribing to the hub's screen and nothing else.
// The feed it receives is registered with the device registry, where the screens find it by name.
class AccessJanusClient : public AccessVideoRoomClient
{
    Q_OBJECT

public:
    AccessJanusClient(const QString &identifier, const QString &secondName, const QVariant &room,
                      QObject *parent = nullptr);
    ~AccessJanusClient() override;

    // Makes every canvas view use this client.
    static void install();

    void listenToDevice(const QString &deviceDescription) override;
    void setPin(const QString &pin) override;
    void createSession() override;
    void close() override;

    TLAbstractJanusManager *manager() const { return m_manager; }

public Q_SLOTS:
    void handleJanusMessage(QVariantMap msg) override;

private:
    QPointer<TLAbstractJanusManager> m_manager;
};
