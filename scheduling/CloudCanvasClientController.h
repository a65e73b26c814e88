#pragma once

#include "CloudCanvasUpdatesManager.h"
#include "RabbitConnection.h"
#include "RabbitManager.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

// The cloud canvas client of one session view: the canvas-list panel makes one, which opens a
// connection of its own to the cloud canvas service and asks for the canvases of the registered
// addresses at once. An application whose name starts with "test" opens no connection.
class CloudCanvasClientController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CloudCanvasUpdatesManager *updatesManager READ updatesManager WRITE setUpdatesManager NOTIFY updatesManagerChanged)

public:
    explicit CloudCanvasClientController(QObject *parent = nullptr);
    ~CloudCanvasClientController() override;

    CloudCanvasUpdatesManager *updatesManager() const { return m_updatesManager; }
    void setUpdatesManager(CloudCanvasUpdatesManager *manager);
    QSharedPointer<RabbitConnection> rabbitConnection() const { return m_rabbitConnection; }

    Q_INVOKABLE void createNewCloudCanvas(const QString &name);

Q_SIGNALS:
    void updatesManagerChanged(CloudCanvasUpdatesManager *value);
    void rabbitConnectionCompletedSignal();
    void stopRabbitConnectionSignal();

private:
    void openServiceConnection();

    CloudCanvasUpdatesManager *m_updatesManager = nullptr;
    QSharedPointer<RabbitManager> m_rabbitManager;
    QSharedPointer<RabbitConnection> m_rabbitConnection;
};
