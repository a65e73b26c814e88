/*
 * Joins two peer connections by passing descriptions and candidates between two Endpoint
 * observers. negotiate chains the steps on the signalling thread: the offer is created, set on
 * both sides, answered, and the answer is set on both sides. Candidates cross over through
 * OnIceCandidate and wait in the receiving endpoint until its remote description is applied.
 * Results return to the pair as posted signals. All callbacks share one PairState, which close
 * clears before it drops the connections.
 */
#include "NativePeerPair.h"

#include "QueuedCall.h"
#include "SharedPeerConnectionFactory.h"
#include "WebRTCLogging.h"

#include <QMutexLocker>

#include <api/jsep.h>
#include <api/set_local_description_observer_interface.h>
#include <api/set_remote_description_observer_interface.h>

#include <functional>
#include <vector>

namespace {

// Shared by the pair and every callback it hands to the library. Read and written only on the
// signalling thread, where all those callbacks run, so clearing it there fences them all off.
struct PairState
{
    bool alive = true;
};

// Turns the library's two callbacks into function objects, so that negotiate can write its steps
// as lambdas. The library keeps it alive by reference count until one of them has run.
class CreateObserver : public webrtc::CreateSessionDescriptionObserver
{
public:
    using Success = std::function<void(std::unique_ptr<webrtc::SessionDescriptionInterface>)>;
    using Failure = std::function<void(const std::string &)>;
    CreateObserver(Success success, Failure failure)
        : m_success(std::move(success))
        , m_failure(std::move(failure))
    {
    }
    void OnSuccess(webrtc::SessionDescriptionInterface *description) override
    {
        // The library hands over ownership of the raw pointer, so it is wrapped at once and freed
        // even if the success function returns early.
        m_success(std::unique_ptr<webrtc::SessionDescriptionInterface>(description));
    }
    void OnFailure(webrtc::RTCError error) override { m_failure(error.message()); }

private:
    Success m_success;
    Failure m_failure;
};

class SetLocalObserver : public webrtc::SetLocalDescriptionObserverInterface
{
public:
    explicit SetLocalObserver(std::function<void(webrtc::RTCError)> done)
        : m_done(std::move(done))
    {
    }
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override { m_done(std::move(error)); }

private:
    std::function<void(webrtc::RTCError)> m_done;
};

class SetRemoteObserver : public webrtc::SetRemoteDescriptionObserverInterface
{
public:
    explicit SetRemoteObserver(std::function<void(webrtc::RTCError)> done)
        : m_done(std::move(done))
    {
    }
    void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override { m_done(std::move(error)); }

private:
    std::function<void(webrtc::RTCError)> m_done;
};

}

// One side of the pair: observes its own connection and feeds the candidates found there to the
// other side. The connection holds a plain pointer to this observer, so the endpoint must outlive
// it.
class NativePeerPair::Endpoint : public webrtc::PeerConnectionObserver
{
public:
    Endpoint(NativePeerPair *pair, Side side, std::shared_ptr<PairState> state)
        : pair(pair)
        , side(side)
        , state(std::move(state))
    {
    }

    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}

    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override
    {
        if (!state->alive)
            return;
        {
            // Announcements are stored on the signalling thread and taken from the pair's thread,
            // hence the lock. The channel is stored before the signal is posted, so a receiver of
            // dataChannelAnnounced finds it in the list unless an earlier take already collected
            // it.
            QMutexLocker locker(&announcedMutex);
            announced.append(channel);
        }
        NativePeerPair *const target = pair;
        const Side announcedSide = side;
        postToObject(target, [target, announcedSide] { Q_EMIT target->dataChannelAnnounced(announcedSide); });
    }

    void OnIceCandidate(const webrtc::IceCandidateInterface *candidate) override
    {
        if (!state->alive || !other)
            return;
        // The candidate belongs to the library and is valid only during this call, so the other
        // side gets its own copy, made by writing it to text and parsing it again.
        std::string line;
        if (!candidate->ToString(&line))
            return;
        std::unique_ptr<webrtc::IceCandidateInterface> copy(
            webrtc::CreateIceCandidate(candidate->sdp_mid(), candidate->sdp_mline_index(), line, nullptr));
        if (copy)
            other->addCandidate(std::move(copy));
    }

    // Signalling thread only. Candidates can come before the description they belong to.
    void addCandidate(std::unique_ptr<webrtc::IceCandidateInterface> candidate)
    {
        // The connection refuses a candidate while it has no remote description, so early ones are
        // kept in order of arrival.
        if (!remoteDescriptionSet) {
            earlyCandidates.push_back(std::move(candidate));
            return;
        }
        connection->AddIceCandidate(std::move(candidate), [](webrtc::RTCError error) {
            if (!error.ok())
                qCDebug(lcWebRTC, "NativePeerPair: candidate refused: %s", error.message());
        });
    }

    void remoteDescriptionApplied()
    {
        // Set before the loop, because addCandidate would otherwise put each candidate back in the
        // queue. If three came early, all three go to the connection here, oldest first, and later
        // ones go there directly.
        remoteDescriptionSet = true;
        std::vector<std::unique_ptr<webrtc::IceCandidateInterface>> early;
        early.swap(earlyCandidates);
        for (auto &candidate : early)
            addCandidate(std::move(candidate));
    }

    NativePeerPair *const pair;
    const Side side;
    const std::shared_ptr<PairState> state;
    Endpoint *other = nullptr;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> connection;
    bool remoteDescriptionSet = false;
    std::vector<std::unique_ptr<webrtc::IceCandidateInterface>> earlyCandidates;
    QMutex announcedMutex;
    QList<rtc::scoped_refptr<webrtc::DataChannelInterface>> announced;
};

NativePeerPair::NativePeerPair(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<NativePeerPair::Side>("NativePeerPair::Side");
    // One state for both endpoints, so a single write in close silences both.
    auto state = std::make_shared<PairState>();
    m_endpoints[Offerer] = std::make_unique<Endpoint>(this, Offerer, state);
    m_endpoints[Answerer] = std::make_unique<Endpoint>(this, Answerer, state);
    // Linked before any connection exists, so no candidate can find other unset. The plain
    // pointers hold because the pair owns both endpoints and frees them together.
    m_endpoints[Offerer]->other = m_endpoints[Answerer].get();
    m_endpoints[Answerer]->other = m_endpoints[Offerer].get();

    const auto factory = SharedPeerConnectionFactory::instance()->peerConnectionFactory();
    // Without a factory both connections stay null; isValid then returns false and negotiate
    // reports failed.
    if (!factory)
        return;
    webrtc::PeerConnectionInterface::RTCConfiguration configuration;
    configuration.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
    for (auto &endpoint : m_endpoints) {
        auto created = factory->CreatePeerConnectionOrError(configuration,
                                                            webrtc::PeerConnectionDependencies(endpoint.get()));
        if (!created.ok()) {
            qCWarning(lcWebRTC, "NativePeerPair: the library refused a peer connection: %s", created.error().message());
            // The refused side keeps a null connection, which is enough to make isValid false even
            // if the other side succeeds.
            continue;
        }
        endpoint->connection = created.MoveValue();
    }
}

NativePeerPair::~NativePeerPair()
{
    close();
}

bool NativePeerPair::isValid() const
{
    return m_endpoints[Offerer]->connection && m_endpoints[Answerer]->connection;
}

rtc::scoped_refptr<webrtc::PeerConnectionInterface> NativePeerPair::connection(Side side) const
{
    return m_endpoints[side]->connection;
}

QList<rtc::scoped_refptr<webrtc::DataChannelInterface>> NativePeerPair::takeAnnouncedChannels(Side side)
{
    Endpoint *endpoint = m_endpoints[side].get();
    QMutexLocker locker(&endpoint->announcedMutex);
    QList<rtc::scoped_refptr<webrtc::DataChannelInterface>> channels;
    // The swap empties the stored list under the lock, so a channel is handed out once and later
    // announcements start a new list.
    channels.swap(endpoint->announced);
    return channels;
}

void NativePeerPair::negotiate()
{
    if (!isValid()) {
        Q_EMIT failed(QStringLiteral("no peer connections"));
        return;
    }
    rtc::Thread *signalThread = SharedPeerConnectionFactory::instance()->signalingThread();
    Endpoint *offerer = m_endpoints[Offerer].get();
    Endpoint *answerer = m_endpoints[Answerer].get();
    // Captured by value in the callbacks below, so the flag can still be read after the pair
    // itself is gone.
    const std::shared_ptr<PairState> state = offerer->state;
    NativePeerPair *const self = this;

    // The alive check comes before any use of self: close clears the flag on this same thread, so
    // a pair seen alive here cannot be destroyed until this callback returns.
    auto fail = [state, self](const std::string &what) {
        if (!state->alive)
            return;
        const QString text = QString::fromStdString(what);
        postToObject(self, [self, text] { Q_EMIT self->failed(text); });
    };
    // Wraps the follow-up of a step: an error is reported with the step's name in front, as in
    // "offerer remote: ...", and ends that branch; success runs next. Steps report separately, so
    // one round can emit failed more than once.
    auto checked = [fail](const char *step, std::function<void()> next) {
        return [fail, step, next](webrtc::RTCError error) {
            if (!error.ok()) {
                fail(std::string(step) + ": " + error.message());
                return;
            }
            next();
        };
    };

    // Everything below runs on the signalling thread, one step calling the next.
    signalThread->PostTask([=] {
        if (!state->alive)
            return;
        auto answerCreated = [=](std::unique_ptr<webrtc::SessionDescriptionInterface> answer) {
            if (!state->alive)
                return;
            std::string sdp;
            // The text is taken before the description is moved into SetLocalDescription, since
            // the offerer needs its own object parsed from it.
            answer->ToString(&sdp);
            answerer->connection->SetLocalDescription(
                std::move(answer), rtc::make_ref_counted<SetLocalObserver>(checked("answerer local", [] {})));
            offerer->connection->SetRemoteDescription(
                webrtc::CreateSessionDescription(webrtc::SdpType::kAnswer, sdp),
                rtc::make_ref_counted<SetRemoteObserver>(checked("offerer remote", [=] {
                    if (!state->alive)
                        return;
                    // The answer is now the offerer's remote description, so candidates held back
                    // from the answerer can be added before negotiated is announced.
                    offerer->remoteDescriptionApplied();
                    postToObject(self, [self] { Q_EMIT self->negotiated(); });
                })));
        };
        auto offerCreated = [=](std::unique_ptr<webrtc::SessionDescriptionInterface> offer) {
            if (!state->alive)
                return;
            std::string sdp;
            offer->ToString(&sdp);
            // Started before the answerer sees the offer, so the offerer's local description is
            // already under way when the answer comes back.
            offerer->connection->SetLocalDescription(
                std::move(offer), rtc::make_ref_counted<SetLocalObserver>(checked("offerer local", [] {})));
            answerer->connection->SetRemoteDescription(
                webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, sdp),
                rtc::make_ref_counted<SetRemoteObserver>(checked("answerer remote", [=] {
                    if (!state->alive)
                        return;
                    answerer->remoteDescriptionApplied();
                    // Only possible once the offer is applied, which is why it sits in the
                    // completion callback and not after the call. The library takes its own
                    // reference to the observer, so the temporary one may go.
                    answerer->connection->CreateAnswer(rtc::make_ref_counted<CreateObserver>(answerCreated, fail).get(),
                                                       webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
                })));
        };
        offerer->connection->CreateOffer(rtc::make_ref_counted<CreateObserver>(offerCreated, fail).get(),
                                         webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
    });
}

void NativePeerPair::close()
{
    const std::shared_ptr<PairState> state = m_endpoints[Offerer]->state;
    // Blocks until the signalling thread has cleared the flag. A callback already running there
    // finishes first, and later ones see false and return, so none reaches the pair after this
    // line. Must come before the connections close, as closing can itself cause callbacks.
    if (rtc::Thread *signalThread = SharedPeerConnectionFactory::instance()->signalingThread())
        signalThread->BlockingCall([state] { state->alive = false; });
    for (auto &endpoint : m_endpoints) {
        // Skips connections that were never created or are already released, so the destructor can
        // call close again after an explicit one. Afterwards isValid is false and the pair cannot
        // negotiate again.
        if (endpoint->connection) {
            endpoint->connection->Close();
            endpoint->connection = nullptr;
        }
    }
}
