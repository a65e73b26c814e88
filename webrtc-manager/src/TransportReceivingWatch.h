#pragma once

#include <api/dtls_transport_interface.h>
#include <api/scoped_refptr.h>
#include <api/sctp_transport_interface.h>
#include <rtc_base/third_party/sigslot/sigslot.h>

#include <functional>

namespace rtc {
class PacketTransportInternal;
class Thread;
}

// Tells when a connection's transport stops receiving and when it receives again, in ICE's own
// sense: nothing at all, not even ICE's checks, arrived for its receiving timeout. A cut shorter
// than ICE takes to call the connection disconnected shows only here, and so does the link's
// return from it. The library's peer-connection observer declares a callback for it that this
// build never calls, so it is read from the ICE transport itself, on the library's network thread,
// where that transport lives and signals.
//
// Made and destroyed in any thread but the network thread.
class TransportReceivingWatch : public sigslot::has_slots<>
{
public:
    // changed runs on the network thread, with the new state, after each change of the watched
    // transport's.
    TransportReceivingWatch(rtc::Thread *networkThread, std::function<void(bool receiving)> changed);
    // Waits until no report is running and none can come.
    ~TransportReceivingWatch() override;

    // Watches the ICE transport under that one (without one, under the SCTP transport's, which
    // only the network thread may ask for) from now on, in place of the one before; the same
    // again is harmless. Neither stops the watch.
    void watch(const rtc::scoped_refptr<webrtc::DtlsTransportInterface> &transport,
               const rtc::scoped_refptr<webrtc::SctpTransportInterface> &sctp = nullptr);

private:
    void onReceivingState(rtc::PacketTransportInternal *transport);

    rtc::Thread *const m_networkThread;
    const std::function<void(bool)> m_changed;
    // Network thread only. A transport that is destroyed lets go of this watch by itself.
    bool m_receiving = false;
};
