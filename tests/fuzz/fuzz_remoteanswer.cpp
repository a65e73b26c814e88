// The laptop's reading of the hub's answers, before the WebRTC library takes them: an answer (the
// input, as SDP text) to a fixed offer whose video section was rejected, as the laptop's offer is
// once a cast stopped. It is checked and parsed as a session description from the hub is, read
// against the offer (RemoteDescriptionCheck::rejectWhatTheOfferRejected) and written out again, as
// the library writes descriptions. Beyond not crashing: afterwards every section of the answer
// that the offer rejected is rejected, no BUNDLE group names one, and the other sections are as
// they came.

#include "FuzzEnvironment.h"
#include "RemoteDescriptionCheck.h"

#include <QString>

#include <api/jsep.h>
#include <p2p/base/p2p_constants.h>
#include <pc/session_description.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const char offerText[] =
    "v=0\r\n"
    "o=- 4215798455172431946 3 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=msid-semantic: WMS\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:Rk7d\r\n"
    "a=ice-pwd:e2Fq1nS0l9ZyJ6cQ3vB8xW4t\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 "
    "5B:1C:3E:8A:9F:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01:23:45:67:89:AB:CD:EF:10:32:54\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=sctp-port:5000\r\n"
    "a=max-message-size:262144\r\n"
    "m=video 0 UDP/TLS/RTP/SAVPF 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:1\r\n"
    "a=inactive\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:96 VP8/90000\r\n";

const webrtc::SessionDescriptionInterface &offer()
{
    static const std::unique_ptr<webrtc::SessionDescriptionInterface> parsed =
        webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, offerText);
    return *parsed;
}

struct Section
{
    std::string mid;
    bool rejected;
};

std::vector<Section> sectionsOf(const webrtc::SessionDescriptionInterface &description)
{
    std::vector<Section> sections;
    for (const cricket::ContentInfo &content : description.description()->contents())
        sections.push_back({content.name, content.rejected});
    return sections;
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    FUZZ_EXPECT(offer().description() && offer().description()->contents().size() == 2
                && offer().description()->contents().at(1).rejected);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    // The checks every description from the hub passes first: the library cannot write out some
    // of what it parses.
    if (!RemoteDescriptionCheck::unsupportedMediaLine(QString::fromUtf8(text.data(), int(text.size()))).isEmpty())
        return 0;
    webrtc::SdpParseError error;
    std::unique_ptr<webrtc::SessionDescriptionInterface> answer =
        webrtc::CreateSessionDescription(webrtc::SdpType::kAnswer, text, &error);
    if (!answer || !RemoteDescriptionCheck::unsupportedSection(*answer).isEmpty())
        return 0;

    const std::vector<Section> before = sectionsOf(*answer);
    const QStringList changed = RemoteDescriptionCheck::rejectWhatTheOfferRejected(offer(), *answer);
    const std::vector<Section> after = sectionsOf(*answer);

    std::set<std::string> rejectedByOffer;
    for (const Section &section : sectionsOf(offer())) {
        if (section.rejected)
            rejectedByOffer.insert(section.mid);
    }
    FUZZ_EXPECT(before.size() == after.size());
    for (size_t i = 0; i < after.size(); ++i) {
        FUZZ_EXPECT(after[i].mid == before[i].mid);
        FUZZ_EXPECT(after[i].rejected == (before[i].rejected || rejectedByOffer.count(after[i].mid) > 0));
    }
    for (const cricket::ContentGroup *group : answer->description()->GetGroupsByName(cricket::GROUP_TYPE_BUNDLE)) {
        for (const std::string &mid : group->content_names())
            FUZZ_EXPECT(!rejectedByOffer.count(mid));
    }
    // Every section it turned rejected is named.
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i].rejected && !before[i].rejected)
            FUZZ_EXPECT(!changed.isEmpty());
    }

    std::string written;
    answer->ToString(&written);
    return 0;
}
