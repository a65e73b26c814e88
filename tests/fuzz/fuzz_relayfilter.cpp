// The hub's relay checks every gateway request a laptop sends through the hub session and learns
// from the gateway's answers which sessions and handles are the laptop's. The input is a script of
// both, pieces separated by NUL bytes: 'r' and a JSON text is a request of the laptop, 'g' and a
// JSON text a message of the gateway, 'n' switches the hub's room to "none" and back, 'b' switches
// between the hub's viewer rules and the broker bridge's. Beyond not crashing: a request that passes
// names a known kind, a session the gateway gave this laptop and, for a video-room body, the hub's
// room (a bridge: some usable room, or none for a room it makes, and never a kept room), and its
// display is within the bound of its rules (a bridge's device description is longer than a
// viewer's name); the sessions and participants the filter holds are ids some gateway answer
// carried; refusals have the gateway's error form. The filter reads a bridge's long displays as
// JSON, so its checks run with Qt's parser leaks looked away from, as the parses here do.

#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "JanusRelayFilter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

QVariantMap parsed(const QByteArray &text)
{
    const QJsonDocument document = FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(text); });
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

struct Run
{
    JanusRelayFilter filter;
    QVariant room = 1234.0;
    JanusRelayFilter::Policy policy = JanusRelayFilter::Policy::Viewer;
    // Every id a gateway success answer carried.
    QSet<QString> given;

    void request(const QVariantMap &msg)
    {
        const JanusRelayFilter::Verdict verdict =
            FuzzEnvironment::parsedByQt([&] { return filter.check(msg, room, policy); });
        if (!verdict.allowed) {
            FUZZ_EXPECT(!verdict.reason.isEmpty());
            const QVariantMap error = JanusRelayFilter::errorReply(msg, JanusRelayFilter::refusedCode, verdict.reason);
            FUZZ_EXPECT(error.value(QStringLiteral("janus")) == QStringLiteral("error"));
            FUZZ_EXPECT(error.value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt()
                        == JanusRelayFilter::refusedCode);
            return;
        }
        static const QStringList kinds {QStringLiteral("create"), QStringLiteral("keepalive"), QStringLiteral("destroy"),
                                        QStringLiteral("attach"), QStringLiteral("detach"), QStringLiteral("trickle"),
                                        QStringLiteral("message")};
        const QString janus = msg.value(QStringLiteral("janus")).toString();
        FUZZ_EXPECT(kinds.contains(janus));
        if (janus != QLatin1String("create"))
            FUZZ_EXPECT(filter.hasSession(msg.value(QStringLiteral("session_id"))));
        if (janus == QLatin1String("message")) {
            const QVariantMap body = msg.value(QStringLiteral("body")).toMap();
            const QString key = JanusRelayFilter::roomKey(body.value(QStringLiteral("room")));
            if (policy == JanusRelayFilter::Policy::Viewer) {
                FUZZ_EXPECT(!key.isEmpty() && key == JanusRelayFilter::roomKey(room));
            } else if (body.value(QStringLiteral("request")) == QStringLiteral("create")) {
                FUZZ_EXPECT(!body.contains(QStringLiteral("room")) || !key.isEmpty());
                FUZZ_EXPECT(!body.value(QStringLiteral("permanent")).toBool());
            } else {
                FUZZ_EXPECT(!key.isEmpty());
            }
            const QVariant display = body.value(QStringLiteral("display"));
            if (display.userType() == QMetaType::QString)
                FUZZ_EXPECT(display.toString().size() <= (policy == JanusRelayFilter::Policy::Bridge
                                                              ? JanusRelayFilter::maxDescriptionLength
                                                              : JanusRelayFilter::maxTextLength));
        }
        filter.noteRequest(msg);
        checkParticipants();
    }

    void checkParticipants()
    {
        const QSet<QString> participants = filter.participants();
        for (const QString &handle : participants)
            FUZZ_EXPECT(given.contains(handle));
    }

    void gateway(const QVariantMap &msg)
    {
        if (msg.value(QStringLiteral("janus")) == QStringLiteral("success")) {
            const QString id = JanusRelayFilter::idKey(msg.value(QStringLiteral("data")).toMap().value(QStringLiteral("id")));
            if (!id.isEmpty())
                given.insert(id);
        }
        filter.noteReply(msg);
        const QSet<QString> sessions = filter.sessions();
        for (const QString &session : sessions)
            FUZZ_EXPECT(given.contains(session));
        checkParticipants();
    }
};

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    Run run;
    while (!input.atEnd()) {
        const QByteArray piece = input.until('\0');
        if (piece.isEmpty())
            continue;
        switch (piece.at(0)) {
        case 'r':
            run.request(parsed(piece.mid(1)));
            break;
        case 'g':
            run.gateway(parsed(piece.mid(1)));
            break;
        case 'n':
            run.room = run.room.isValid() ? QVariant() : QVariant(1234.0);
            break;
        case 'b':
            run.policy = run.policy == JanusRelayFilter::Policy::Viewer ? JanusRelayFilter::Policy::Bridge
                                                                         : JanusRelayFilter::Policy::Viewer;
            break;
        default:
            break;
        }
    }
    return 0;
}
