#include "TransportReceivingWatch.h"

#include <api/ice_transport_interface.h>
#include <p2p/base/ice_transport_internal.h>
#include <rtc_base/thread.h>

#include <utility>

TransportReceivingWatch::TransportReceivingWatch(rtc::Thread *networkThread, std::function<void(bool receiving)> changed)
    : m_networkThread(networkThread)
    , m_changed(std::move(changed))
{
}

TransportReceivingWatch::~TransportReceivingWatch()
{
    // The signals are single-threaded: they are let go of where they are emitted.
    if (m_networkThread)
        m_networkThread->BlockingCall([this] { disconnect_all(); });
}

void TransportReceivingWatch::watch(const rtc::scoped_refptr<webrtc::DtlsTransportInterface> &transport,
                                    const rtc::scoped_refptr<webrtc::SctpTransportInterface> &sctp)
{
    if (!m_networkThread)
        return;
    // Posted, not waited for: the thread that asks (the interface thread) must not wait for a
    // network thread that a loaded machine or a closing connection keeps busy. The destructor's
    // call comes after it on the same thread.
    m_networkThread->PostTask([this, transport, sctp] {
        // What was watched before may be gone: only the signals still connected are let go of.
        disconnect_all();
        const rtc::scoped_refptr<webrtc::DtlsTransportInterface> dtls =
            transport ? transport : sctp ? sctp->dtls_transport() : nullptr;
        const rtc::scoped_refptr<webrtc::IceTransportInterface> ice = dtls ? dtls->ice_transport() : nullptr;
        cricket::IceTransportInternal *internal = ice ? ice->internal() : nullptr;
        if (!internal)
            return;
        internal->SignalReceivingState.connect(this, &TransportReceivingWatch::onReceivingState);
        m_receiving = internal->receiving();
    });
}

void TransportReceivingWatch::onReceivingState(rtc::PacketTransportInternal *transport)
{
    const bool receiving = transport->receiving();
    if (receiving == m_receiving)
        return;
    m_receiving = receiving;
    m_changed(receiving);
}
