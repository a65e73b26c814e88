#pragma once

#include <QObject>
#include <QString>

class DeviceFrameProvider;

// One video feed the user interface can show, looked up by name. The plain kind has no frames.
class DeviceObject : public QObject
{
    Q_OBJECT
public:
    explicit DeviceObject(QObject *parent = nullptr);
    ~DeviceObject() override;

    // A new frame provider for this feed, owned by the caller; null when the feed has no frames.
    virtual DeviceFrameProvider *createFrameProvider();

    // False once whatever feeds this device has gone (its stream released): the registry then
    // stops handing it out even when its creator has not removed it yet.
    virtual bool isAvailable() const;

    QString name;
    QString displayName;
};

Q_DECLARE_METATYPE(DeviceObject *)
