#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <api/data_channel_interface.h>
#include <api/peer_connection_interface.h>
#include <api/scoped_refptr.h>

#include <memory>

// Two native peer connections of the shared factory joined inside this process: each side's
// descriptions and candidates are handed straight to the other, with no signalling transport.
// Tests and the bench use it to put real data channels and tracks under load. The offerer makes
// every offer; the answerer answers. Lives in the thread that creates it.
class NativePeerPair : public QObject
{
    Q_OBJECT

public:
    enum Side { Offerer = 0, Answerer = 1 };
    Q_ENUM(Side)

    explicit NativePeerPair(QObject *parent = nullptr);
    ~NativePeerPair() override; // closes both connections

    bool isValid() const;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> connection(Side side) const;

    // One offer/answer round started by the offerer; negotiated() follows once the answer is
    // set on the offerer, failed() when any step is refused.
    void negotiate();

    // Channels the other side announced in-band to this side, oldest first, taken out of the
    // pair (announcements keep arriving between the calls).
    QList<rtc::scoped_refptr<webrtc::DataChannelInterface>> takeAnnouncedChannels(Side side);

    void close();

Q_SIGNALS:
    // Queued to the pair's thread.
    void dataChannelAnnounced(NativePeerPair::Side side);
    void negotiated();
    void failed(QString error);

private:
    class Endpoint;
    friend class Endpoint;

    std::unique_ptr<Endpoint> m_endpoints[2];
};
