#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// Anything of the scheduling client that produces requests for the service; its owner sends them.
class SchedulingComponent : public QObject
{
    Q_OBJECT

public:
    explicit SchedulingComponent(QObject *parent = nullptr);

Q_SIGNALS:
    void sendMessage(QString request, QVariantMap msg);
};
