/*
 * Drives one plugin handle through its life on the gateway: attach, create the room if its id is
 * still 0, then join. Each request's transaction carries the request's name, and handleMessage
 * reads that name from the reply to choose the next step. The attach has to come first, because
 * its reply brings the handle id that the later requests carry. Errors lead to a fresh attach,
 * another try at the room, a requestFailed signal or just a log line, and repeated reports of lost
 * media also attach the handle again.
 */
#include "TLJanusVideoRoomHandler.h"

#include "JanusTransaction.h"
#include "TLCommon.h"

#include <QStringList>
#include <QUuid>

namespace {

// The video-room plugin's error codes that the handle acts on.
constexpr int errorAlreadyJoined = 425;
constexpr int errorNoSuchRoom = 426;
constexpr int errorRoomExists = 427;

const QString subscriberType = QStringLiteral("subscriber");

// The plugin's own fields sit two levels down, under plugindata and data; a missing level gives an
// empty map, so callers need no check of their own.
QVariantMap pluginData(const QVariantMap &message)
{
    return message.value(QStringLiteral("plugindata")).toMap().value(QStringLiteral("data")).toMap();
}

// The gateway can wrap a plugin's refusal in an ordinary success or event reply, so these keys and
// not the janus field tell a refusal from a result.
bool isPluginError(const QVariantMap &data)
{
    return data.contains(QStringLiteral("error_code")) || data.contains(QStringLiteral("error"));
}

// Going through a string reads 426 and "426" alike. A missing or unreadable code becomes 0, which
// matches none of the codes above, so such an error takes the general path.
int pluginErrorCode(const QVariantMap &data)
{
    return data.value(QStringLiteral("error_code")).toString().toInt(nullptr, 10);
}

}

const QString TLJanusVideoRoomHandler::pluginName = QStringLiteral("janus.plugin.videoroom");

TLJanusVideoRoomHandler::TLJanusVideoRoomHandler(const QString &managerUuid, const QString &identifier,
                                                 const QVariant &sessionId, const QVariant &room, QObject *parent)
    : QObject(parent)
    , m_transactionId(QUuid::createUuid().toString())
    , m_room(room)
    , m_videoRoomHandleId(-1)
    , m_sessionId(sessionId)
    , m_identifier(identifier)
    , m_managerUuid(managerUuid)
{
    // Makes the pointer type known to the meta-object system, so that it can travel through queued
    // signal connections.
    qRegisterMetaType<TLJanusVideoRoomHandler *>();
    JANUS_TRACE("{}: created with identifier: {}, sessionId: {}, room: {}", TLCommon::objectDescription(this),
                identifier, sessionId, room);
}

TLJanusVideoRoomHandler::~TLJanusVideoRoomHandler() = default;

// The manager's uuid marks the session's own traffic, the handle's id picks the handle, and the
// request name returns with the reply to say which step was answered.
QString TLJanusVideoRoomHandler::transaction(const QString &request) const
{
    return JanusTransaction(m_managerUuid, m_transactionId, request).toString();
}

void TLJanusVideoRoomHandler::attachAsPublisher()
{
    JANUS_TRACE("{}: attach to video room plugin as publisher", TLCommon::objectDescription(this));
    // The empty device makes this a member that joins as a publisher but asks for no peer
    // connection.
    attachAsPublisher(DeviceDescription(), true);
}

void TLJanusVideoRoomHandler::attachAsPublisher(const DeviceDescription &device, bool audio)
{
    JANUS_TRACE("{}: attach to video room plugin as publisher with deviceName: {}, audio: {}",
                TLCommon::objectDescription(this), device.name, audio);
    // Role, device and audio flag are set before the attach goes out, because its reply picks the
    // way to join from them.
    m_device = device;
    m_publisher = true;
    m_audio = audio;
    attachToVideoRoomPlugin();
}

void TLJanusVideoRoomHandler::attachAsListener(const QVariant &feedId)
{
    JANUS_TRACE("{}: attach to video room plugin as listener with feed id: {}", TLCommon::objectDescription(this),
                feedId);
    // The feed id has to be in place before the attach is answered, since the join that follows
    // names it.
    m_feedId = feedId;
    attachToVideoRoomPlugin();
}

void TLJanusVideoRoomHandler::attachToVideoRoomPlugin()
{
    JANUS_TRACE("{}: attach to video room plugin", TLCommon::objectDescription(this));
    Q_EMIT sendMessageSignal(QVariantMap {
        {QStringLiteral("janus"), QStringLiteral("attach")},
        {QStringLiteral("session_id"), m_sessionId},
        {QStringLiteral("plugin"), pluginName},
        {QStringLiteral("transaction"), transaction(QStringLiteral("attachToVideoRoomPlugin"))},
    });
}

void TLJanusVideoRoomHandler::createRoom()
{
    JANUS_TRACE("{}: create room", TLCommon::objectDescription(this));
    if (!TL_ASSERT(m_videoRoomHandleId != QVariant(), "null video room handle id"))
        return;
    // notify_joining has the gateway announce members that publish nothing; without it a viewer's
    // arrival would go unnoticed until the list is asked for again.
    QVariantMap body {
        {QStringLiteral("request"), QStringLiteral("create")},
        {QStringLiteral("bitrate"), 10000000},
        {QStringLiteral("fir_freq"), 1},
        {QStringLiteral("publishers"), 1000},
        {QStringLiteral("permanent"), false},
        {QStringLiteral("notify_joining"), true},
        {QStringLiteral("audiolevel_event"), true},
    };
    // A room that a restarted gateway has lost is made again under the id its members know.
    if (m_room != QVariant(0))
        body.insert(QStringLiteral("room"), m_room);
    if (!m_pin.isEmpty())
        body.insert(QStringLiteral("pin"), m_pin);
    // Set before the request leaves, so that even a reply delivered at once is expected;
    // handleMessage ignores a create reply while this is false.
    m_createPending = true;
    sendPluginMessage(body);
}

void TLJanusVideoRoomHandler::joinRoom()
{
    if (!m_publisher) {
        joinAsListener();
    } else {
        // A publisher with a device takes its own handle id as its feed id, while one without a
        // device keeps the feed id it had.
        if (!m_device.name.isEmpty())
            m_feedId = m_videoRoomHandleId;
        joinAsPublisher();
    }
    requestParticipants();
}

// The join carries m_identifier as the display, which is the name the other members see for this
// handle. The handle is not in the room until the reply comes back labelled join.
void TLJanusVideoRoomHandler::joinAsPublisher()
{
    JANUS_TRACE("{}: join as publisher", TLCommon::objectDescription(this));
    if (!TL_ASSERT(m_videoRoomHandleId != QVariant(), "null video room handle id"))
        return;
    QVariantMap body {
        {QStringLiteral("request"), QStringLiteral("join")},
        {QStringLiteral("room"), m_room},
        {QStringLiteral("ptype"), QStringLiteral("publisher")},
        {QStringLiteral("display"), m_identifier},
    };
    if (!m_pin.isEmpty())
        body.insert(QStringLiteral("pin"), m_pin);
    sendPluginMessage(body);
}

// A subscriber gives no display but names the feed it wants. Without a feed id nothing is sent, so
// no join reply follows either.
void TLJanusVideoRoomHandler::joinAsListener()
{
    JANUS_TRACE("{}: join as listener", TLCommon::objectDescription(this));
    if (!TL_ASSERT(feedId() != QString(), "Nil feedID"))
        return;
    QVariantMap body {
        {QStringLiteral("request"), QStringLiteral("join")},
        {QStringLiteral("room"), m_room},
        {QStringLiteral("ptype"), subscriberType},
        {QStringLiteral("feed"), m_feedId},
    };
    if (!m_pin.isEmpty())
        body.insert(QStringLiteral("pin"), m_pin);
    sendPluginMessage(body);
}

// Keeps the handle and its place in the room and changes only the publisher it receives, so
// neither an attach nor a join is needed. The new feed id is stored at once, before the gateway
// has agreed to it.
void TLJanusVideoRoomHandler::switchListenerToFeedId(const QVariant &feedId)
{
    JANUS_TRACE("{}: switching listener feed to: {} from: {}", TLCommon::objectDescription(this), feedId, m_feedId);
    m_feedId = feedId;
    if (!TL_ASSERT(m_feedId != QString(), "Nil feedID"))
        return;
    sendPluginMessage(QVariantMap {
        {QStringLiteral("request"), QStringLiteral("switch")},
        {QStringLiteral("room"), m_room},
        {QStringLiteral("ptype"), subscriberType},
        {QStringLiteral("feed"), m_feedId},
    });
}

// The restart flag asks the gateway for a new offer with fresh ICE on the existing subscription. A
// publisher is left out because the offer for its media comes from this side.
void TLJanusVideoRoomHandler::renegotiateListener()
{
    if (m_publisher)
        return;
    JANUS_TRACE("{}: renegotiating listener by calling configure with restart", TLCommon::objectDescription(this));
    sendPluginMessage(QVariantMap {
        {QStringLiteral("request"), QStringLiteral("configure")},
        {QStringLiteral("room"), m_room},
        {QStringLiteral("ptype"), subscriberType},
        {QStringLiteral("feed"), m_feedId},
        {QStringLiteral("restart"), true},
    });
}

void TLJanusVideoRoomHandler::leave()
{
    if (m_videoRoomHandleId.isNull())
        return;
    sendPluginMessage(QVariantMap {
        {QStringLiteral("request"), QStringLiteral("leave")},
        {QStringLiteral("room"), m_room},
        {QStringLiteral("id"), m_videoRoomHandleId},
    });
}

void TLJanusVideoRoomHandler::reattach()
{
    // Leaving comes first, while the old handle id and transaction id are still in place, since
    // the request carries both.
    leave();
    // With a new id, a late reply to a request of the old attachment no longer matches this handle
    // and cannot be taken for progress of the new one.
    m_transactionId = QUuid::createUuid().toString();
    // Only the progress is reset. Role, device, feed id and room stay, so with a known room the
    // attach reply leads straight to a join in the same room.
    m_joined = false;
    m_createPending = false;
    // A new attachment starts with a clean record, or every later report of lost media would
    // attach it again.
    m_failedMediaCount = 0;
    attachToVideoRoomPlugin();
}

void TLJanusVideoRoomHandler::requestParticipants()
{
    // Until the join is answered there is no membership to ask from, and the call ends without a
    // message.
    if (!m_joined || m_videoRoomHandleId.isNull())
        return;
    JANUS_TRACE("{}: requesting all peers", TLCommon::objectDescription(this));
    // The transaction leaves the handle's part empty, so the reply is meant for the manager as a
    // whole and not for this handle.
    Q_EMIT sendMessageSignal(QVariantMap {
        {QStringLiteral("janus"), QStringLiteral("message")},
        {QStringLiteral("session_id"), m_sessionId},
        {QStringLiteral("handle_id"), m_videoRoomHandleId},
        {QStringLiteral("transaction"),
         JanusTransaction(m_managerUuid, QString(), QStringLiteral("listparticipants")).toString()},
        {QStringLiteral("body"),
         QVariantMap {{QStringLiteral("request"), QStringLiteral("listparticipants")}, {QStringLiteral("room"), m_room}}},
    });
}

// The transaction's label is taken from the body itself, so the two cannot differ: a body asking
// for "switch" is answered under the label "switch".
void TLJanusVideoRoomHandler::sendPluginMessage(const QVariantMap &body)
{
    Q_EMIT sendMessageSignal(QVariantMap {
        {QStringLiteral("janus"), QStringLiteral("message")},
        {QStringLiteral("session_id"), m_sessionId},
        {QStringLiteral("handle_id"), m_videoRoomHandleId},
        {QStringLiteral("transaction"), transaction(body.value(QStringLiteral("request")).toString())},
        {QStringLiteral("body"), body},
    });
}

// The janus field gives the kind of answer and the label gives the question. Traced for room 0:
// success for the attach with id 77 stores 77 and sends create; success for create with room 1234
// stores 1234 and sends join; the join event with id 5 stores 5 as the join id and marks the
// handle joined. With a known room the create step is skipped.
void TLJanusVideoRoomHandler::handleMessage(const QVariantMap &message)
{
    const QString janus = message.value(QStringLiteral("janus")).toString();
    const QString label = JanusTransaction::fromString(message.value(QStringLiteral("transaction")).toString()).request;
    const QVariantMap data = pluginData(message);

    if (janus == QLatin1String("error")) {
        const QVariantMap error = message.value(QStringLiteral("error")).toMap();
        handleGatewayError(label, error.value(QStringLiteral("code")).toInt(),
                           error.value(QStringLiteral("reason")).toString());
        return;
    }
    if (janus == QLatin1String("success")) {
        if (label == QLatin1String("attachToVideoRoomPlugin")) {
            const QVariant handleId =
                JanusTransaction::gatewayId(message.value(QStringLiteral("data")).toMap().value(QStringLiteral("id")));
            // Later requests need the id to name the handle, so without one the chain stops here
            // and the earlier id stays.
            if (handleId.isNull() || handleId.toString().isEmpty()) {
                OCLOG_WARN("{}: the gateway attached the handle without an id; ignored", TLCommon::objectDescription(this));
                return;
            }
            m_videoRoomHandleId = handleId;
            JANUS_TRACE("{}: handle success attach: {}", TLCommon::objectDescription(this), m_videoRoomHandleId);
            if (m_room == QVariant(0))
                createRoom();
            else
                joinRoom();
        } else if (label == QLatin1String("create")) {
            // A repeated or unasked create reply would otherwise replace m_room and join a second
            // time.
            if (!m_createPending) {
                OCLOG_WARN("{}: a room creation nobody waits for was answered; ignored",
                           TLCommon::objectDescription(this));
                return;
            }
            // Cleared before the error check, because a refusal answers the request just as a
            // success does.
            m_createPending = false;
            if (isPluginError(data)) {
                handleRoomError(label, pluginErrorCode(data), data.value(QStringLiteral("error")).toString());
                return;
            }
            JANUS_TRACE("{}: handle success create room: {}", TLCommon::objectDescription(this), data);
            // Stored before the signal and the join, since the join names this room; listeners
            // hear of the room before the join leaves.
            m_room = JanusTransaction::gatewayId(data.value(QStringLiteral("room")));
            Q_EMIT didCreateRoomSignal(m_room);
            joinRoom();
        }
        return;
    }
    if (janus == QLatin1String("event")) {
        // Events under another label leave this handle's state alone.
        if (label != QLatin1String("join"))
            return;
        if (isPluginError(data)) {
            handleRoomError(label, pluginErrorCode(data), data.value(QStringLiteral("error")).toString());
            return;
        }
        m_joinId = JanusTransaction::gatewayId(data.value(QStringLiteral("id")));
        // The join id and this flag are both set before the signal, so a slot that asks the handle
        // finds it in the room.
        m_joined = true;
        JANUS_TRACE("{}: handle joined: {}", TLCommon::objectDescription(this), m_joinId);
        Q_EMIT videoRoomHandlerJoined();
        // Only a handle with a device has media of its own to send, so a publisher without one and
        // a listener end here without this signal.
        if (!m_device.name.isEmpty()) {
            m_feedId = m_videoRoomHandleId;
            Q_EMIT createPeerConnectionVideoRoomHandler(this);
        }
        return;
    }
    if (data.contains(QStringLiteral("error"))) {
        JANUS_TRACE("{}: handling room error message: {}", TLCommon::objectDescription(this),
                    data.value(QStringLiteral("error")));
        handleRoomError(label, pluginErrorCode(data), data.value(QStringLiteral("error")).toString());
    }
}

void TLJanusVideoRoomHandler::handleRoomError(const QString &request, int code, const QString &reason)
{
    JANUS_TRACE("{}: Handling room error: {}", TLCommon::objectDescription(this), code);
    // Whatever request the code came for, the handle starts over with a new attachment and does
    // not report a failure.
    if (code == errorAlreadyJoined) {
        reattach();
        return;
    }
    // A restarted gateway has forgotten the room: the publisher makes it again under its id,
    // and whoever comes second finds it made and joins.
    if (request == QLatin1String("join") && code == errorNoSuchRoom && m_publisher && m_room != QVariant(0)) {
        OCLOG_INFO("{}: room {} is gone from the gateway; creating it again", TLCommon::objectDescription(this), m_room);
        createRoom();
        return;
    }
    // Room 0 is left out because a join needs a real id; its error falls through to requestFailed.
    if (request == QLatin1String("create") && code == errorRoomExists && m_room != QVariant(0)) {
        joinRoom();
        return;
    }
    // Failures that the steps above could not mend end here, such as a listener told 426, since
    // only a publisher makes a lost room again.
    if (request == QLatin1String("create") || request == QLatin1String("join")) {
        OCLOG_WARN("{}: the gateway refused {} in room {}: {} {}", TLCommon::objectDescription(this), request, m_room,
                   code, reason);
        Q_EMIT requestFailed(request, code, reason);
        return;
    }
    // An error for any other request changes nothing in the handle.
    OCLOG_INFO("{}: room error {} {}", TLCommon::objectDescription(this), code, reason);
}

// The gateway's own error form: the gateway, or a relay on the way, answered one of this handle's
// requests with an error instead of its reply (a reply too big for the way back among them). No
// reply will come, so whatever waited on it learns now.
void TLJanusVideoRoomHandler::handleGatewayError(const QString &request, int code, const QString &reason)
{
    // The cut is for the log alone; requestFailed passes the reason on in full.
    const QString shown = reason.left(200);
    // The requests this handle waits on; media signalling goes without a name of its own.
    static const QStringList waited {QStringLiteral("attachToVideoRoomPlugin"), QStringLiteral("create"),
                                     QStringLiteral("join"), QStringLiteral("switch"), QStringLiteral("configure"),
                                     QString()};
    if (!waited.contains(request)) {
        OCLOG_INFO("{}: the gateway answered {} in room {} with error {} {}", TLCommon::objectDescription(this),
                   request.left(64), m_room, code, shown);
        return;
    }
    // The create is over, so a success that still arrives for it is ignored.
    if (request == QLatin1String("create"))
        m_createPending = false;
    OCLOG_WARN("{}: the gateway answered {} with error {} {}", TLCommon::objectDescription(this),
               request.isEmpty() ? QStringLiteral("media signalling") : request, code, shown);
    // The label used for attaching is reported as "attach"; the other names, and the empty one of
    // media signalling, go out unchanged.
    Q_EMIT requestFailed(request == QLatin1String("attachToVideoRoomPlugin") ? QStringLiteral("attach") : request, code,
                         reason);
}

void TLJanusVideoRoomHandler::handleMediaMessage(const QVariantMap &message)
{
    // A message without the receiving field reads as false and counts as a loss, while one report
    // of flowing media clears all earlier losses.
    if (message.value(QStringLiteral("receiving")).toBool())
        m_failedMediaCount = 0;
    else
        ++m_failedMediaCount;
    JANUS_TRACE("{}: Janus message for handler, failed media count: {}", TLCommon::objectDescription(this),
                m_failedMediaCount);
    // A single loss is tolerated: lost, flowing, lost ends at a count of 1, but lost, lost reaches
    // 2 and attaches again. reattach sets the count to 0, so the next attempt takes two more
    // losses in a row.
    if (m_failedMediaCount > 1)
        reattach();
}
