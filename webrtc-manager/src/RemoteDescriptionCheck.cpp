/*
 * Screens session descriptions in two forms, as SDP text and as the objects parsed from it, and
 * compares or aligns an offer with its answer. Both screens report by string: empty lets the
 * description pass, anything else names the first thing refused. The text screen needs no parsed
 * object, so it can run ahead of the parser, while the other functions work on the parser's result
 * and pair sections by mid or by position. Nothing is kept between calls, and only the answer
 * passed for rejection is modified.
 */
#include "RemoteDescriptionCheck.h"

#include <QStringList>
#include <QVector>

#include <api/jsep.h>
#include <p2p/base/p2p_constants.h>
#include <pc/session_description.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Counted in characters before the dots, so a shortened text is 123 long.
constexpr int shownLineLength = 120;

QString shown(const QString &line)
{
    return line.size() > shownLineLength ? line.left(shownLineLength) + QStringLiteral("...") : line;
}

bool isRtpProfile(const QString &protocol)
{
    // Only the first "RTP/" counts, and it must begin a path element: in "UDP/TLS/RTP/SAVPF" it is
    // found at 8 with a "/" at 7 and passes, while in "SRTP/X" it is found at 1 after an "S" and
    // fails.
    const int at = protocol.indexOf(QLatin1String("RTP/"));
    return at == 0 || (at > 0 && protocol.at(at - 1) == QLatin1Char('/'));
}

bool isDtlsSctp(const QString &protocol)
{
    return protocol == QLatin1String("UDP/DTLS/SCTP") || protocol == QLatin1String("TCP/DTLS/SCTP")
           || protocol == QLatin1String("DTLS/SCTP");
}

bool isSctpPort(const QString &format)
{
    // Five digits at most keep toInt far from overflow; a value such as 99999 still converts and
    // falls to the range test below.
    if (format.size() > 5)
        return false;
    // toInt alone would also take a sign, as in "+5000", so each character has to be a plain ASCII
    // digit.
    for (const QChar c : format) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int port = format.toInt();
    return port > 0 && port <= 65535;
}

bool supportedMediaLine(const QString &line)
{
    // The library splits a media line on single spaces: "m=<media> <port> <proto> <fmt> ...".
    const QStringList fields = line.mid(2).split(QLatin1Char(' '), Qt::KeepEmptyParts);
    // The shortest accepted line has one format: "m=audio 9 UDP/TLS/RTP/SAVPF 111" gives audio, 9,
    // the protocol and 111.
    if (fields.size() < 4)
        return false;
    // Two spaces in a row, or one at the end, yield an empty field. Skipping it would shift the
    // later fields and judge a different protocol than a parser splitting on single spaces sees.
    for (const QString &field : fields) {
        if (field.isEmpty())
            return false;
    }
    const QString &media = fields.at(0);
    const QString &protocol = fields.at(2);
    if (media == QLatin1String("audio") || media == QLatin1String("video"))
        return isRtpProfile(protocol);
    // A data section carries exactly one format, so a fifth field refuses the line.
    if (media != QLatin1String("application") || fields.size() != 4)
        return false;
    const QString &format = fields.at(3);
    if (format == QLatin1String("webrtc-datachannel"))
        return isDtlsSctp(protocol);
    // The older form takes the bare protocol only: "DTLS/SCTP 5000" passes, "UDP/DTLS/SCTP 5000"
    // does not.
    return protocol == QLatin1String("DTLS/SCTP") && isSctpPort(format);
}

}

QString RemoteDescriptionCheck::unsupportedMediaLine(const QString &sdp)
{
    // Lines end in "\n" (the library's parser also takes a bare one) with an optional "\r".
    const QVector<QStringRef> lines = sdp.splitRef(QLatin1Char('\n'));
    // Each element is a view into the SDP text, taken by value, so cutting the "\r" alters neither
    // the text nor the list.
    for (QStringRef line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.startsWith(QLatin1String("m=")))
            continue;
        const QString text = line.toString();
        if (!supportedMediaLine(text))
            return shown(text);
    }
    return {};
}

QString RemoteDescriptionCheck::unsupportedSection(const webrtc::SessionDescriptionInterface &description)
{
    const cricket::SessionDescription *parsed = description.description();
    // Without a parsed description there is nothing to judge, and that counts as refused, not as
    // passed.
    if (!parsed)
        return QStringLiteral("no media sections");
    for (const cricket::ContentInfo &content : parsed->contents()) {
        const cricket::MediaContentDescription *media = content.media_description();
        const QString name = shown(QString::fromStdString(content.name));
        if (!media)
            return QStringLiteral("section %1 without a description").arg(name);
        // The media kind and the transport protocol are stored separately in a section, so both
        // are compared. A section's rejected flag plays no part: a rejected one is held to the
        // same rule.
        switch (media->type()) {
        case cricket::MEDIA_TYPE_AUDIO:
        case cricket::MEDIA_TYPE_VIDEO:
            if (content.type != cricket::MediaProtocolType::kRtp)
                return QStringLiteral("section %1: media not over RTP").arg(name);
            break;
        case cricket::MEDIA_TYPE_DATA:
            if (!media->as_sctp() || content.type != cricket::MediaProtocolType::kSctp)
                return QStringLiteral("section %1: data not over SCTP").arg(name);
            break;
        case cricket::MEDIA_TYPE_UNSUPPORTED:
            return QStringLiteral("section %1: unsupported media").arg(name);
        }
    }
    return {};
}

// Works in two passes: first the sections are marked, then the BUNDLE groups are rebuilt without
// the rejected mids. With either description absent nothing is touched and the list is empty.
QStringList RemoteDescriptionCheck::rejectWhatTheOfferRejected(const webrtc::SessionDescriptionInterface &offer,
                                                              webrtc::SessionDescriptionInterface &answer)
{
    const cricket::SessionDescription *offered = offer.description();
    cricket::SessionDescription *answered = answer.description();
    if (!offered || !answered)
        return {};
    std::set<std::string> rejectedMids;
    for (const cricket::ContentInfo &content : offered->contents()) {
        if (content.rejected)
            rejectedMids.insert(content.name);
    }
    QStringList changed;
    // Keeps a mid from being reported twice when the group pass meets one the section pass has
    // already listed.
    std::set<std::string> changedMids;
    for (cricket::ContentInfo &content : answered->contents()) {
        if (content.rejected || !rejectedMids.count(content.name))
            continue;
        content.rejected = true;
        // Bundle-only describes a section with port zero that is still in use through its group,
        // which contradicts a rejected one.
        content.bundle_only = false;
        changedMids.insert(content.name);
        changed.append(shown(QString::fromStdString(content.name)));
    }

    // Groups can only be replaced whole.
    std::vector<cricket::ContentGroup> bundles;
    bool bundleChanged = false;
    // The groups are copied because the pointers refer to the answer's own groups, which are
    // removed below. The test uses all rejected mids, not just those changed above, since a
    // section the answer itself rejected may still be listed in a group.
    for (const cricket::ContentGroup *group : answered->GetGroupsByName(cricket::GROUP_TYPE_BUNDLE)) {
        bundles.push_back(*group);
        for (const std::string &mid : group->content_names())
            bundleChanged = bundleChanged || rejectedMids.count(mid) > 0;
    }
    if (bundleChanged) {
        // There may be several BUNDLE groups, so removal repeats until none is left.
        while (answered->HasGroup(cricket::GROUP_TYPE_BUNDLE))
            answered->RemoveGroupByName(cricket::GROUP_TYPE_BUNDLE);
        for (cricket::ContentGroup &group : bundles) {
            for (const std::string &mid : rejectedMids) {
                // With mid 1 rejected on both sides and a group "0 1", the section pass skips it;
                // here the group shrinks to "0" and 1 is reported.
                if (group.RemoveContentName(mid) && !changedMids.count(mid)) {
                    changedMids.insert(mid);
                    changed.append(shown(QString::fromStdString(mid)));
                }
            }
            // A group that lost its last mid is dropped, not added back empty.
            if (!group.content_names().empty())
                answered->AddGroup(group);
        }
    }
    return changed;
}

QStringList RemoteDescriptionCheck::sectionNames(const webrtc::SessionDescriptionInterface &description)
{
    QStringList names;
    if (const cricket::SessionDescription *parsed = description.description()) {
        // The empty entry holds the rejected section's place, so later names keep their positions
        // for sameSections.
        for (const cricket::ContentInfo &content : parsed->contents())
            names.append(content.rejected ? QString() : QString::fromStdString(content.name));
    }
    return names;
}

bool RemoteDescriptionCheck::sameSections(const QStringList &one, const QStringList &other)
{
    if (one.size() != other.size())
        return false;
    for (int i = 0; i < one.size(); ++i) {
        // Position decides: "0", "" matches "0", "1", but "0", "1" does not match "1", "0".
        if (!one.at(i).isEmpty() && !other.at(i).isEmpty() && one.at(i) != other.at(i))
            return false;
    }
    return true;
}

QString RemoteDescriptionCheck::iceUfrag(const webrtc::SessionDescriptionInterface &description)
{
    const cricket::SessionDescription *parsed = description.description();
    if (!parsed)
        return {};
    for (const cricket::ContentInfo &content : parsed->contents()) {
        if (content.rejected)
            continue;
        if (const cricket::TransportInfo *transport = parsed->GetTransportInfoByName(content.name))
            return QString::fromStdString(transport->description.ice_ufrag);
        // The search ends at the first section in use, even when it has no transport entry; later
        // sections are not tried.
        return {};
    }
    return {};
}
