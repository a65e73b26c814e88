#pragma once

// A video-room manager whose devices send a synthetic picture, and a scripted gateway that keeps
// every message the manager sends and answers it as the gateway would, with the JSON round trip of
// the wire (numbers come back as doubles).

#include "JanusTransaction.h"
#include "SyntheticVideoSource.h"
#include "TLAbstractJanusManager.h"
#include "TLMediaStreamPrivate.h"

#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QVariantMap>

// Any manager class, with the capture replaced by a synthetic source.
template <typename Manager>
class SyntheticDevices : public Manager
{
public:
    using Manager::Manager;

    QSharedPointer<TLMediaStream> localStreamForDevice(const DeviceDescription &, bool audio) override
    {
        lastAudio = audio;
        ++streamsMade;
        if (!source) {
            source = rtc::make_ref_counted<SyntheticVideoSource>(320, 240, 15);
            source->start();
        }
        return SyntheticVideoSource::createStream(source, QStringLiteral("synthetic-%1").arg(streamsMade));
    }

    rtc::scoped_refptr<SyntheticVideoSource> source;
    bool lastAudio = false;
    int streamsMade = 0;

    ~SyntheticDevices() override
    {
        if (source)
            source->stop();
    }
};

inline QVariantMap overTheWire(const QVariantMap &message)
{
    return QJsonDocument::fromJson(QJsonDocument::fromVariant(message).toJson()).toVariant().toMap();
}

class ScriptedGateway
{
public:
    explicit ScriptedGateway(TLAbstractJanusManager *manager)
        : m_manager(manager)
    {
        // Connected for as long as this script lives: a manager that outlives it still sends.
        QObject::connect(manager, &TLAbstractJanusManager::sendMessageToJanus, &m_context,
                         [this](QVariantMap msg) { sent.append(overTheWire(msg)); });
    }

    QList<QVariantMap> sent;

    static QVariantMap body(const QVariantMap &message) { return message.value(QStringLiteral("body")).toMap(); }
    static JanusTransaction transaction(const QVariantMap &message)
    {
        return JanusTransaction::fromString(message.value(QStringLiteral("transaction")).toString());
    }
    static QString request(const QVariantMap &message)
    {
        const QString janus = message.value(QStringLiteral("janus")).toString();
        return janus == QLatin1String("message") ? body(message).value(QStringLiteral("request")).toString() : janus;
    }
    // The requests sent so far, by name ("create" for a session is "create"; a plugin message
    // by its body's request).
    QStringList requests() const
    {
        QStringList names;
        for (const QVariantMap &message : sent)
            names << request(message);
        return names;
    }
    QVariantMap take()
    {
        return sent.isEmpty() ? QVariantMap() : sent.takeFirst();
    }
    // The first message of that request, removed with everything sent before it.
    QVariantMap takeRequest(const QString &name)
    {
        while (!sent.isEmpty()) {
            const QVariantMap message = sent.takeFirst();
            if (request(message) == name)
                return message;
        }
        return {};
    }

    // The gateway's reply to request: its transaction, and what is given.
    void answer(const QVariantMap &request, QVariantMap reply)
    {
        reply.insert(QStringLiteral("transaction"), request.value(QStringLiteral("transaction")));
        if (request.contains(QStringLiteral("session_id")))
            reply.insert(QStringLiteral("session_id"), request.value(QStringLiteral("session_id")));
        if (request.contains(QStringLiteral("handle_id")) && !reply.contains(QStringLiteral("sender")))
            reply.insert(QStringLiteral("sender"), request.value(QStringLiteral("handle_id")));
        deliver(reply);
    }
    void answerPlugin(const QVariantMap &request, const QString &janus, const QVariantMap &data)
    {
        answer(request, {{QStringLiteral("janus"), janus},
                         {QStringLiteral("plugindata"),
                          QVariantMap {{QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")},
                                       {QStringLiteral("data"), data}}}});
    }
    void deliver(const QVariantMap &message) { m_manager->handleJanusMessage(overTheWire(message)); }

    // The usual roads.
    void startSession(qlonglong session)
    {
        m_manager->createSession();
        answer(takeRequest(QStringLiteral("create")),
               {{QStringLiteral("janus"), QStringLiteral("success")},
                {QStringLiteral("data"), QVariantMap {{QStringLiteral("id"), session}}}});
    }
    void attach(qlonglong handle)
    {
        answer(takeRequest(QStringLiteral("attach")),
               {{QStringLiteral("janus"), QStringLiteral("success")},
                {QStringLiteral("data"), QVariantMap {{QStringLiteral("id"), handle}}}});
    }
    void joined(qlonglong id, const QVariantList &publishers = {})
    {
        answerPlugin(takeRequest(QStringLiteral("join")), QStringLiteral("event"),
                     {{QStringLiteral("videoroom"), QStringLiteral("joined")},
                      {QStringLiteral("id"), id},
                      {QStringLiteral("publishers"), publishers}});
    }
    // An event from the room to a handle, with no transaction.
    void roomEvent(qlonglong handle, const QVariantMap &data)
    {
        deliver({{QStringLiteral("janus"), QStringLiteral("event")},
                 {QStringLiteral("sender"), handle},
                 {QStringLiteral("plugindata"),
                  QVariantMap {{QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")},
                               {QStringLiteral("data"), data}}}});
    }

private:
    TLAbstractJanusManager *m_manager;
    QObject m_context;
};
