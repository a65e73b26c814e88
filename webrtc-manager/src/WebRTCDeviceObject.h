#pragma once

#include "DeviceObject.h"
#include "TLMediaStream.h"

#include <QSharedPointer>
#include <QWeakPointer>

// A feed whose frames come from a media stream. The stream belongs to its peer connection (or
// capture); the device only watches it, so a device outliving its stream never keeps the
// stream's track and decoder alive, and the registry can tell that the feed is gone.
class WebRTCDeviceObject : public DeviceObject
{
    Q_OBJECT
public:
    explicit WebRTCDeviceObject(QObject *parent = nullptr);
    ~WebRTCDeviceObject() override;

    void setStream(const QSharedPointer<TLMediaStream> &stream);
    // Null when no stream was set or the stream has been released.
    QSharedPointer<TLMediaStream> stream() const;

    // A new WebRTCFrameProvider, attached to the stream while the stream lives.
    DeviceFrameProvider *createFrameProvider() override;
    // True until a stream that was set is released.
    bool isAvailable() const override;

private:
    QWeakPointer<TLMediaStream> m_stream;
    bool m_hadStream = false;
};
