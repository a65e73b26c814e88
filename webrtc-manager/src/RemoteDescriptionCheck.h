#pragma once

#include <QString>
#include <QStringList>

namespace webrtc {
class SessionDescriptionInterface;
}

// Decides whether a session description from the other side may be handed to the WebRTC library.
// The library parses media sections it does not handle (an unknown media type, or a data section
// over a transport it has no data channel for) and keeps them as rejected sections; answering such
// an offer and writing the answer out dereferences a null pointer inside the library, and an audio
// or video section over a non-RTP transport trips one of its checks while it parses. One laptop's
// offer would take down the hub and every session on it, so every remote description passes here
// first, on whichever path it came (hub signalling, the gateway, relayed descriptions).
class RemoteDescriptionCheck
{
public:
    // Empty when every media section ("m=" line) of the SDP text is one the library handles:
    //   audio or video over an RTP profile ("RTP/" leading the protocol or after a "/"),
    //   application with the format "webrtc-datachannel" over UDP/DTLS/SCTP, TCP/DTLS/SCTP or
    //   DTLS/SCTP, or in the older form DTLS/SCTP with a numeric SCTP port.
    // Otherwise the first offending "m=" line (cut to a sane length for the log).
    static QString unsupportedMediaLine(const QString &sdp);

    // The same rule on what the library parsed out of the text, so that a line the text check
    // read differently from the library's parser cannot slip through: empty, or what was found.
    static QString unsupportedSection(const webrtc::SessionDescriptionInterface &description);

    // An answer must reject every media section its offer rejected (RFC 3264, section 6), and an
    // answerer may not put into its BUNDLE group a section the offer left out of it (RFC 8843,
    // section 7.3.1). Some hubs answer an offer whose video section was rejected when a cast
    // stopped with that section still in their BUNDLE group, with a port and "a=inactive". The
    // library refuses such an answer ("A BUNDLE group in answer contains a MID='1' that was not
    // in the offered group."), and it does so while applying the answer to its transports, after
    // which its connection refuses every later description, a rollback included. All the other
    // side can mean by such a section is that nothing flows there, which is what a rejected
    // section says: each section of the answer whose mid names a section the offer rejected is
    // marked rejected and taken out of the answer's BUNDLE groups before the library sees it. The
    // mids changed, in answer order.
    static QStringList rejectWhatTheOfferRejected(const webrtc::SessionDescriptionInterface &offer,
                                                  webrtc::SessionDescriptionInterface &answer);

    // The media sections of a description in order, by their mids; an empty name for a rejected
    // section, whose mid some programs leave out or make up.
    static QStringList sectionNames(const webrtc::SessionDescriptionInterface &description);
    // Whether two such lists name the same sections: an answer has its offer's sections, in the
    // offer's order (RFC 3264, section 6), and one with others answered another offer. A rejected
    // section matches any.
    static bool sameSections(const QStringList &one, const QStringList &other);
    // The ICE user fragment of the description's first section that is not rejected (the one
    // whose transport a BUNDLE group shares); empty without one. An answer keeps its writer's
    // fragment unless the offer asked for an ICE restart (RFC 8839, section 4.4.3.1.1).
    static QString iceUfrag(const webrtc::SessionDescriptionInterface &description);
};
