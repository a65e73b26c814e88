#pragma once

#include "DeviceObject.h"
#include "TLMediaStream.h"
#include "TLPeerConnection.h"

#include <QPointer>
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

    // The connection that carries the feed, through which requests go back to its sender; null
    // for a local capture, and null again once that connection is gone.
    void setPeerConnection(TLPeerConnection *peerConnection);
    TLPeerConnection *peerConnection() const { return m_peerConnection.data(); }

    // A new WebRTCFrameProvider, attached to the stream while the stream lives.
    DeviceFrameProvider *createFrameProvider() override;
    // True until a stream that was set is released.
    bool isAvailable() const override;

private:
    QWeakPointer<TLMediaStream> m_stream;
    QPointer<TLPeerConnection> m_peerConnection;
    bool m_hadStream = false;
};
