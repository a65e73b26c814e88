/*
 * Ties a device to a media stream by weak reference and derives its availability from whether that
 * stream still lives. Frame providers made here get a strong reference instead.
 */
#include "WebRTCDeviceObject.h"

#include "WebRTCFrameProvider.h"

WebRTCDeviceObject::WebRTCDeviceObject(QObject *parent)
    : DeviceObject(parent)
{
}

WebRTCDeviceObject::~WebRTCDeviceObject() = default;

void WebRTCDeviceObject::setStream(const QSharedPointer<TLMediaStream> &stream)
{
    m_stream = stream;
    // Separates a device that never had a stream, which counts as available, from one whose stream
    // died.
    m_hadStream = !stream.isNull();
}

QSharedPointer<TLMediaStream> WebRTCDeviceObject::stream() const
{
    return m_stream.toStrongRef();
}

void WebRTCDeviceObject::setPeerConnection(TLPeerConnection *peerConnection)
{
    m_peerConnection = peerConnection;
}

DeviceFrameProvider *WebRTCDeviceObject::createFrameProvider()
{
    auto *provider = new WebRTCFrameProvider(nullptr);
    const QSharedPointer<TLMediaStream> current = stream();
    if (current)
        provider->setStream(current);
    return provider;
}

bool WebRTCDeviceObject::isAvailable() const
{
    return !m_hadStream || !m_stream.isNull();
}
