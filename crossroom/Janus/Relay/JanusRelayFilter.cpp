/*
 * Decides which gateway requests one peer may have forwarded, and keeps the record that decision
 * rests on. The check reads that record without changing it: bounds on the transaction and texts
 * come first, then the allowed members, then ownership of session and handle, and last the plugin
 * body under the policy's rules. Noting a request files what it asked for under its transaction,
 * and noting a reply matches the gateway's answer to that entry and adds or drops ids. A request
 * must be noted before its answer, or the id in the answer is not learned and later requests
 * naming it are refused.
 */
#include "JanusRelayFilter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <algorithm>
#include <cmath>

const QString JanusRelayFilter::videoRoomPlugin = QStringLiteral("janus.plugin.videoroom");

namespace {

const QString janusKey = QStringLiteral("janus");
const QString transactionKey = QStringLiteral("transaction");
const QString sessionKey = QStringLiteral("session_id");
const QString handleKey = QStringLiteral("handle_id");
const QString bodyKey = QStringLiteral("body");
const QString jsepKey = QStringLiteral("jsep");
const QString requestKey = QStringLiteral("request");
const QString roomKeyName = QStringLiteral("room");

// Largest integer a double holds exactly; the gateway's ids stay below it.
constexpr double maxExactInteger = 9007199254740992.0;

// A default Verdict is an allowing one, so the checks pass a request with an empty initializer and
// need this helper only to refuse.
JanusRelayFilter::Verdict refused(const QString &reason)
{
    return {false, reason};
}

// Texts from the peer go into log lines: short and printable.
QString quoted(const QString &text)
{
    // Cut before the loop, so at most 40 characters are looked at however long the peer's text is.
    QString shown = text.left(40);
    for (QChar &c : shown) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// The first member outside the allowed set, or an empty text.
QString unknownMember(const QVariantMap &map, const QStringList &allowed)
{
    // The map iterates in key order, so with several unknown members the one reported is the first
    // by name, not the first the peer wrote.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!allowed.contains(it.key()))
            return it.key();
    }
    return {};
}

// Tests the stored type because toString() would also convert numbers and booleans: a transaction
// sent as the number 5 must not pass as the text "5".
bool isText(const QVariant &value)
{
    return value.userType() == QMetaType::QString;
}

// The length of the longest text in value, member names included; session descriptions are
// not looked at (the gateway answers them with descriptions of its own).
int longestText(const QVariant &value)
{
    // Walks nested objects and lists recursively; numbers, booleans and null count as 0. For
    // {"body": {"pin": "12345"}} the candidates are the names with 4 and 3 characters and the text
    // with 5, so the result is 5.
    switch (value.userType()) {
    case QMetaType::QString:
        return value.toString().size();
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        int longest = 0;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            // Skipped at whatever depth it appears, its name included.
            if (it.key() == jsepKey)
                continue;
            longest = std::max({longest, int(it.key().size()), longestText(it.value())});
        }
        return longest;
    }
    case QMetaType::QVariantList: {
        int longest = 0;
        for (const QVariant &item : value.toList())
            longest = std::max(longest, longestText(item));
        return longest;
    }
    default:
        return 0;
    }
}

// The longest text of a device description, its capture's own JSON read as JSON again (once);
// -1 when the text is no JSON object.
int longestDescribedText(const QString &text, int depth = 1)
{
    // Spares plain texts a parse. A text with a space before its brace also counts as no
    // description.
    if (!text.startsWith(QLatin1Char('{')))
        return -1;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return -1;
    const QVariantMap members = document.object().toVariantMap();
    int longest = 0;
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        longest = std::max(longest, int(it.key().size()));
        // At depth 1 a member's text may itself be opened as JSON, at depth 0 no further. An inner
        // text {"bc":"xyz"} is 12 characters long but counts as 3, its longest part. Where the
        // inner text is no JSON object the result is -1, and the text is measured as it stands.
        const int inner = depth > 0 && isText(it.value()) ? longestDescribedText(it.value().toString(), depth - 1) : -1;
        longest = std::max(longest, inner >= 0 ? inner : longestText(it.value()));
    }
    return longest;
}

// Both rule sets let a party join only as a publisher or a subscriber (the old word "listener"
// included).
bool isRelayedJoinType(const QVariantMap &body)
{
    const QVariant ptype = body.value(QStringLiteral("ptype"));
    static const QStringList types {QStringLiteral("publisher"), QStringLiteral("subscriber"),
                                    QStringLiteral("listener")};
    // A join without a ptype is refused too, since a missing member is not a text.
    return isText(ptype) && types.contains(ptype.toString());
}

}

bool JanusRelayFilter::addsParticipant(const QVariantMap &request)
{
    if (request.value(janusKey).toString() != QLatin1String("message"))
        return false;
    const QVariantMap body = request.value(bodyKey).toMap();
    const QVariant ptype = body.value(QStringLiteral("ptype"));
    // Joins as subscriber or listener pass the same join rule but do not count here, so they take
    // up none of the peer's participant places.
    return body.value(requestKey).toString() == QLatin1String("join") && isText(ptype)
           && ptype.toString() == QLatin1String("publisher");
}

QString JanusRelayFilter::idKey(const QVariant &value)
{
    // Gives one id the same key whichever number type carries it: 42 as an integer and 42.0 as a
    // double both become "42". The sets and the handle table are keyed this way, so an id learned
    // from a reply matches the one in a later request. A text such as "42" is not an id and gives
    // an empty key.
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qlonglong id = value.toLongLong();
        return id > 0 && double(id) <= maxExactInteger ? QString::number(id) : QString();
    }
    case QMetaType::Double: {
        const double id = value.toDouble();
        // Fractions and out-of-range values must be ruled out before the cast below: 7.0 gives
        // "7", while 7.5, 0 and infinity give an empty key.
        if (!std::isfinite(id) || id <= 0 || id > maxExactInteger || std::floor(id) != id)
            return {};
        return QString::number(qlonglong(id));
    }
    default:
        return {};
    }
}

QString JanusRelayFilter::roomKey(const QVariant &value)
{
    // The prefixes keep the two forms of room apart: the text "1234" becomes "s:1234" and the
    // number 1234 becomes "n:1234". Without them two different rooms would compare as equal.
    if (isText(value)) {
        const QString text = value.toString();
        return text.isEmpty() ? QString() : QStringLiteral("s:") + text;
    }
    const QString id = idKey(value);
    return id.isEmpty() ? QString() : QStringLiteral("n:") + id;
}

QVariantMap JanusRelayFilter::errorReply(const QVariantMap &request, int code, const QString &reason)
{
    QVariantMap reply {{janusKey, QStringLiteral("error")},
                       {QStringLiteral("error"),
                        QVariantMap {{QStringLiteral("code"), code}, {QStringLiteral("reason"), reason}}}};
    const QVariant transaction = request.value(transactionKey);
    if (isText(transaction) && transaction.toString().size() <= maxTransactionLength)
        reply.insert(transactionKey, transaction);
    // The key only tests that the id is usable; the reply carries the value as the peer sent it,
    // so a number stays a number.
    if (!idKey(request.value(sessionKey)).isEmpty())
        reply.insert(sessionKey, request.value(sessionKey));
    return reply;
}

JanusRelayFilter::Verdict JanusRelayFilter::check(const QVariantMap &request, const QVariant &room, Policy policy) const
{
    const QVariant janusValue = request.value(janusKey);
    if (!isText(janusValue))
        return refused(QStringLiteral("no gateway request named"));
    const QString janus = janusValue.toString();
    const QVariant transaction = request.value(transactionKey);
    if (!isText(transaction) || transaction.toString().isEmpty())
        return refused(QStringLiteral("no transaction"));
    if (transaction.toString().size() > maxTransactionLength)
        return refused(QStringLiteral("a transaction of %1 characters (at most %2)")
                           .arg(transaction.toString().size())
                           .arg(maxTransactionLength));
    // A copy, because an accepted long display is taken out of it before the text scan. The
    // request itself stays whole for the member checks further down.
    QVariantMap scanned = request;
    if (policy == Policy::Bridge) {
        // A linked room's device goes by its description: bounded whole, and by its texts.
        QVariantMap body = request.value(bodyKey).toMap();
        const QVariant display = body.value(QStringLiteral("display"));
        // A display of up to 1024 characters is left to the general scan and may be any text. From
        // 1025 to 8192 it must be a device description, so 3000 characters pass if the longest
        // text inside has 400 and are refused if it has 1500.
        if (isText(display) && display.toString().size() > maxTextLength) {
            const QString text = display.toString();
            if (text.size() > maxDescriptionLength)
                return refused(QStringLiteral("a display of %1 characters (at most %2)")
                                   .arg(text.size())
                                   .arg(maxDescriptionLength));
            const int described = longestDescribedText(text);
            if (described < 0)
                return refused(QStringLiteral("a display of %1 characters that describes no device").arg(text.size()));
            if (described > maxTextLength)
                return refused(QStringLiteral("a device description with a text of %1 characters (at most %2)")
                                   .arg(described)
                                   .arg(maxTextLength));
            // Left in, the display would be measured as a single text by the scan below and
            // refused for its whole length, although its parts were just found short enough.
            body.remove(QStringLiteral("display"));
            scanned.insert(bodyKey, body);
        }
    }
    // Covers member names as well, and runs before the request is looked up, so an overlong name
    // is refused for its length and not as an unknown member.
    const int longest = longestText(scanned);
    if (longest > maxTextLength)
        return refused(QStringLiteral("a text of %1 characters (at most %2)").arg(longest).arg(maxTextLength));

    static const QHash<QString, QStringList> members {
        {QStringLiteral("create"), {janusKey, transactionKey}},
        {QStringLiteral("keepalive"), {janusKey, transactionKey, sessionKey}},
        {QStringLiteral("destroy"), {janusKey, transactionKey, sessionKey}},
        {QStringLiteral("attach"), {janusKey, transactionKey, sessionKey, QStringLiteral("plugin"), QStringLiteral("opaque_id")}},
        {QStringLiteral("detach"), {janusKey, transactionKey, sessionKey, handleKey}},
        {QStringLiteral("trickle"),
         {janusKey, transactionKey, sessionKey, handleKey, QStringLiteral("candidate"), QStringLiteral("candidates")}},
        {QStringLiteral("message"), {janusKey, transactionKey, sessionKey, handleKey, bodyKey, jsepKey}},
    };
    // The table is also the list of relayed requests: a name without an entry is refused, which is
    // what keeps admin requests out. Adding an entry opens that request to both policies.
    const auto allowed = members.constFind(janus);
    if (allowed == members.constEnd())
        return refused(QStringLiteral("gateway request %1 is not relayed").arg(quoted(janus)));
    const QString unknown = unknownMember(request, *allowed);
    if (!unknown.isEmpty())
        return refused(QStringLiteral("member %1 is not allowed in %2").arg(quoted(unknown), quoted(janus)));

    // The only request that needs no session: the answer to it is where the peer's first session
    // id comes from.
    if (janus == QLatin1String("create"))
        return {};

    // An unusable id gives an empty key and is refused here, before it could be compared with
    // anything.
    const QString session = idKey(request.value(sessionKey));
    if (session.isEmpty() || !m_sessions.contains(session))
        return refused(QStringLiteral("the session is not one the gateway gave this peer"));

    if (janus == QLatin1String("attach")) {
        const QVariant plugin = request.value(QStringLiteral("plugin"));
        if (!isText(plugin) || plugin.toString() != videoRoomPlugin)
            return refused(QStringLiteral("only the video room may be attached"));
        return {};
    }
    // The member table decides which requests must name a handle: detach, trickle and message.
    // Keepalive and destroy need just the session checked above.
    if (allowed->contains(handleKey)) {
        const QString handle = idKey(request.value(handleKey));
        // An unknown handle looks up as an empty text, which cannot equal the non-empty session,
        // so one comparison covers two cases: a handle this peer was not given, and one attached
        // in another of its sessions. With handle 7 attached in session 1, a request naming
        // session 2 and handle 7 is refused.
        if (handle.isEmpty() || m_handles.value(handle) != session)
            return refused(QStringLiteral("the handle is not one the gateway gave this peer's session"));
    }
    // The bridge rules take no room, as a bridge party may work in any; the viewer rules compare
    // the body's room with the hub's.
    if (janus == QLatin1String("message"))
        return policy == Policy::Bridge ? checkBridgeBody(request) : checkVideoRoomBody(request, room);
    return {};
}

JanusRelayFilter::Verdict JanusRelayFilter::checkBridgeBody(const QVariantMap &request) const
{
    const QVariant bodyValue = request.value(bodyKey);
    if (bodyValue.userType() != QMetaType::QVariantMap)
        return refused(QStringLiteral("a plugin message without a body"));
    const QVariantMap body = bodyValue.toMap();
    const QVariant nameValue = body.value(requestKey);
    // A name that is missing or not a text becomes empty, finds no entry in the table and is
    // refused like an unknown request.
    const QString name = isText(nameValue) ? nameValue.toString() : QString();

    // What the video-room client sends for its own room and the rooms it listens in.
    static const QHash<QString, QStringList> members {
        {QStringLiteral("create"),
         {requestKey, roomKeyName, QStringLiteral("bitrate"), QStringLiteral("fir_freq"), QStringLiteral("publishers"),
          QStringLiteral("permanent"), QStringLiteral("notify_joining"), QStringLiteral("audiolevel_event"),
          QStringLiteral("pin")}},
        {QStringLiteral("join"),
         {requestKey, roomKeyName, QStringLiteral("ptype"), QStringLiteral("display"), QStringLiteral("pin"),
          QStringLiteral("feed"), QStringLiteral("streams"), QStringLiteral("private_id")}},
        {QStringLiteral("configure"),
         {requestKey, roomKeyName, QStringLiteral("ptype"), QStringLiteral("feed"), QStringLiteral("restart"),
          QStringLiteral("audio"), QStringLiteral("video"), QStringLiteral("data"), QStringLiteral("id"),
          QStringLiteral("display")}},
        {QStringLiteral("switch"),
         {requestKey, roomKeyName, QStringLiteral("ptype"), QStringLiteral("feed"), QStringLiteral("streams")}},
        {QStringLiteral("start"), {requestKey, roomKeyName}},
        {QStringLiteral("unpublish"), {requestKey, roomKeyName, QStringLiteral("id")}},
        {QStringLiteral("leave"), {requestKey, roomKeyName, QStringLiteral("id")}},
        {QStringLiteral("listparticipants"), {requestKey, roomKeyName}},
    };
    // Compared with the viewer's table, this one adds create, switch and unpublish, and lets
    // configure carry a display.
    const auto allowed = members.constFind(name);
    if (allowed == members.constEnd())
        return refused(QStringLiteral("video-room request %1 is not relayed").arg(quoted(name)));
    const QString unknown = unknownMember(body, *allowed);
    if (!unknown.isEmpty())
        return refused(QStringLiteral("member %1 is not allowed in video-room %2").arg(quoted(unknown), quoted(name)));

    if (name == QLatin1String("create")) {
        // A kept room outlives the party in the gateway's own configuration.
        const QVariant permanent = body.value(QStringLiteral("permanent"));
        // Leaving the member out is fine. When present it must be the boolean false: a 1 or the
        // text "true" is refused as well, so the outcome does not hang on how the gateway would
        // read another type.
        if (permanent.isValid() && (permanent.userType() != QMetaType::Bool || permanent.toBool()))
            return refused(QStringLiteral("only rooms the gateway forgets may be made"));
        // A create may leave the room out, but a room it does name must be a positive integer or a
        // non-empty text.
        if (body.contains(roomKeyName) && roomKey(body.value(roomKeyName)).isEmpty())
            return refused(QStringLiteral("not a usable room"));
    } else if (roomKey(body.value(roomKeyName)).isEmpty()) {
        // Every other request acts on an existing room and so must name one.
        return refused(QStringLiteral("not a usable room"));
    }

    if (name == QLatin1String("join") && !isRelayedJoinType(body))
        return refused(QStringLiteral("join as %1 is not relayed").arg(quoted(body.value(QStringLiteral("ptype")).toString())));

    // Tests for presence, not for a value: a member set to null is there, and is then refused for
    // not being an object.
    if (request.contains(jsepKey)) {
        const QVariant jsepValue = request.value(jsepKey);
        if (jsepValue.userType() != QMetaType::QVariantMap)
            return refused(QStringLiteral("a session description that is not an object"));
        const QVariantMap jsep = jsepValue.toMap();
        static const QStringList carriers {QStringLiteral("join"), QStringLiteral("configure"), QStringLiteral("start")};
        // A bridge party may send its description along with a join; a viewer may not.
        if (!carriers.contains(name))
            return refused(QStringLiteral("a session description with video-room %1").arg(quoted(name)));
        const QVariant type = jsep.value(QStringLiteral("type"));
        if (!isText(type) || (type.toString() != QLatin1String("offer") && type.toString() != QLatin1String("answer")))
            return refused(QStringLiteral("a session description that is neither offer nor answer"));
        const QString member = unknownMember(jsep, {QStringLiteral("type"), QStringLiteral("sdp"), QStringLiteral("trickle")});
        if (!member.isEmpty())
            return refused(QStringLiteral("member %1 is not allowed in a session description").arg(quoted(member)));
    }
    return {};
}

JanusRelayFilter::Verdict JanusRelayFilter::checkVideoRoomBody(const QVariantMap &request, const QVariant &room) const
{
    const QVariant bodyValue = request.value(bodyKey);
    if (bodyValue.userType() != QMetaType::QVariantMap)
        return refused(QStringLiteral("a plugin message without a body"));
    const QVariantMap body = bodyValue.toMap();
    const QVariant nameValue = body.value(requestKey);
    const QString name = isText(nameValue) ? nameValue.toString() : QString();

    // What a viewer sends: join as a publisher without media or as a subscriber of the hub's
    // screen, renegotiate, answer the gateway's offer, leave, and list who is in the room.
    static const QHash<QString, QStringList> members {
        {QStringLiteral("join"),
         {requestKey, roomKeyName, QStringLiteral("ptype"), QStringLiteral("display"), QStringLiteral("pin"),
          QStringLiteral("feed"), QStringLiteral("streams"), QStringLiteral("private_id")}},
        {QStringLiteral("configure"),
         {requestKey, roomKeyName, QStringLiteral("ptype"), QStringLiteral("feed"), QStringLiteral("restart"),
          QStringLiteral("audio"), QStringLiteral("video"), QStringLiteral("data"), QStringLiteral("id")}},
        {QStringLiteral("start"), {requestKey, roomKeyName}},
        {QStringLiteral("leave"), {requestKey, roomKeyName, QStringLiteral("id")}},
        {QStringLiteral("listparticipants"), {requestKey, roomKeyName}},
    };
    // Each table is held against its own body only, so a request added for bridges does not reach
    // viewers until it is listed here too.
    const auto allowed = members.constFind(name);
    if (allowed == members.constEnd())
        return refused(QStringLiteral("video-room request %1 is not relayed").arg(quoted(name)));
    const QString unknown = unknownMember(body, *allowed);
    if (!unknown.isEmpty())
        return refused(QStringLiteral("member %1 is not allowed in video-room %2").arg(quoted(unknown), quoted(name)));

    // The empty test is essential: with no hub room and an unusable room in the body both keys
    // would be empty and compare as equal, letting the request through.
    const QString hubRoom = roomKey(room);
    if (hubRoom.isEmpty() || roomKey(body.value(roomKeyName)) != hubRoom)
        return refused(QStringLiteral("the room is not this hub's room"));

    if (name == QLatin1String("join") && !isRelayedJoinType(body))
        return refused(QStringLiteral("join as %1 is not relayed").arg(quoted(body.value(QStringLiteral("ptype")).toString())));

    if (request.contains(jsepKey)) {
        // A viewer only answers the gateway's offers; an offer of its own would publish media
        // into the hub's room.
        const QVariant jsepValue = request.value(jsepKey);
        if (jsepValue.userType() != QMetaType::QVariantMap)
            return refused(QStringLiteral("a session description that is not an object"));
        const QVariantMap jsep = jsepValue.toMap();
        // Narrower than the bridge rule: a join with a description is refused here, whatever type
        // it has.
        if (name != QLatin1String("start") && name != QLatin1String("configure"))
            return refused(QStringLiteral("a session description with video-room %1").arg(quoted(name)));
        const QVariant type = jsep.value(QStringLiteral("type"));
        // A missing type, or one that is not a text, is refused with the same reason.
        if (!isText(type) || type.toString() != QLatin1String("answer"))
            return refused(QStringLiteral("offers are not relayed"));
        const QString member = unknownMember(jsep, {QStringLiteral("type"), QStringLiteral("sdp"), QStringLiteral("trickle")});
        if (!member.isEmpty())
            return refused(QStringLiteral("member %1 is not allowed in a session description").arg(quoted(member)));
    }
    return {};
}

void JanusRelayFilter::noteRequest(const QVariantMap &request)
{
    const QString janus = request.value(janusKey).toString();
    Pending pending;
    if (janus == QLatin1String("create")) {
        pending.kind = Kind::Create;
    } else if (janus == QLatin1String("attach")) {
        pending.kind = Kind::Attach;
    } else if (janus == QLatin1String("destroy")) {
        pending.kind = Kind::Destroy;
    } else if (janus == QLatin1String("detach")) {
        pending.kind = Kind::Detach;
    } else if (janus == QLatin1String("message")) {
        // A join counts from the moment it leaves (a refused one too: it goes with its handle); a
        // participant is gone once the gateway confirmed its leave.
        const QString handle = idKey(request.value(handleKey));
        // Without a handle the gateway gave this peer there is nothing to count or to release
        // later.
        if (handle.isEmpty() || !m_handles.contains(handle))
            return;
        if (addsParticipant(request)) {
            // Nothing is put in the pending table, since no answer is needed to count a join. The
            // set holds a handle once, so a repeated join on it does not take a second place.
            m_participants.insert(handle);
            return;
        }
        // Answers to the other plugin requests change nothing the filter keeps, so they are not
        // worth a pending entry.
        if (request.value(bodyKey).toMap().value(requestKey).toString() != QLatin1String("leave"))
            return;
        pending.kind = Kind::Leave;
    } else {
        // Keepalive and trickle end here: neither makes nor ends a session or handle.
        return;
    }
    const QString transaction = request.value(transactionKey).toString();
    if (transaction.isEmpty())
        return;
    // Kept with the entry because the steps taken on a destroy, detach or leave answer read the
    // ids from here and not from the reply. For a create both are empty.
    pending.session = idKey(request.value(sessionKey));
    pending.handle = idKey(request.value(handleKey));
    // A transaction used again replaces its entry but keeps its old place in the queue. The queue
    // thus holds no duplicates and names the same transactions as the table, which the trimming
    // below relies on.
    if (!m_pending.contains(transaction))
        m_pendingOrder.append(transaction);
    m_pending.insert(transaction, pending);
    // With 256 waiting, a 257th pushes out the oldest. An answer to that one then finds no entry
    // and is ignored, so a session it created would stay unknown.
    while (m_pendingOrder.size() > maxPendingTransactions)
        m_pending.remove(m_pendingOrder.takeFirst());
}

void JanusRelayFilter::noteReply(const QVariantMap &reply)
{
    const QString janus = reply.value(janusKey).toString();
    // A timeout and a detached notice are handled without the pending table, by the id they carry:
    // the session in the first case, the handle under "sender" in the second.
    if (janus == QLatin1String("timeout")) {
        forgetSession(idKey(reply.value(sessionKey)));
        return;
    }
    if (janus == QLatin1String("detached")) {
        forgetHandle(idKey(reply.value(QStringLiteral("sender"))));
        return;
    }
    const bool event = janus == QLatin1String("event");
    // An "ack" stops here and leaves the entry in place for the answer that follows it.
    if (!event && janus != QLatin1String("success") && janus != QLatin1String("error"))
        return;
    const QString transaction = reply.value(transactionKey).toString();
    const auto found = m_pending.constFind(transaction);
    // A plugin request is answered by an event (after its "ack"); only the gateway's own
    // requests by a success alone.
    if (found == m_pending.constEnd() || (event && found->kind != Kind::Leave))
        return;
    // Taken out by value before use: removing the entry invalidates the iterator, and a repeated
    // answer then finds nothing to act on.
    const Pending pending = m_pending.take(transaction);
    m_pendingOrder.removeOne(transaction);
    // A failed request changes nothing but its own entry: after a refused destroy the session is
    // still known and usable.
    if (janus == QLatin1String("error"))
        return;
    if (pending.kind == Kind::Leave) {
        const QVariantMap data =
            reply.value(QStringLiteral("plugindata")).toMap().value(QStringLiteral("data")).toMap();
        // An event can also carry the plugin's error. Without "leaving" in it the handle stays a
        // participant, although the entry is used up.
        if (data.contains(QStringLiteral("leaving")))
            m_participants.remove(pending.handle);
        return;
    }

    // A create or attach answer carries its new id here. For destroy and detach the value is not
    // used.
    const QString id = idKey(reply.value(QStringLiteral("data")).toMap().value(QStringLiteral("id")));
    switch (pending.kind) {
    case Kind::Create:
        if (!id.isEmpty())
            m_sessions.insert(id);
        break;
    case Kind::Attach:
        // A handle belongs to the session it was attached in, as long as that session is alive.
        if (!id.isEmpty() && m_sessions.contains(pending.session))
            m_handles.insert(id, pending.session);
        break;
    case Kind::Destroy:
        forgetSession(pending.session);
        break;
    case Kind::Detach:
        forgetHandle(pending.handle);
        break;
    case Kind::Leave:
        // Handled before the switch; listed so that it names each kind.
        break;
    }
}

void JanusRelayFilter::forgetHandle(const QString &handle)
{
    // Both tables are cleared together, so no participant is left without its handle. An id that
    // is unknown or empty removes nothing.
    m_handles.remove(handle);
    m_participants.remove(handle);
}

void JanusRelayFilter::forgetSession(const QString &session)
{
    // A timeout may come without a usable session id, and there is then nothing to forget.
    if (session.isEmpty())
        return;
    m_sessions.remove(session);
    // The handles go with their session, and their participant places with them: forgetting
    // session 5 with handles 7 and 8 removes all three ids.
    for (auto it = m_handles.begin(); it != m_handles.end();) {
        if (it.value() == session) {
            m_participants.remove(it.key());
            // Erasing already returns the next position, so only the other branch advances; doing
            // both would skip an entry.
            it = m_handles.erase(it);
        } else {
            ++it;
        }
    }
}
