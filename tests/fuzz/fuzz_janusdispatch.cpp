// Everything the video-room client reads comes from the gateway (or, relayed, from another
// machine): session replies, handle replies, room events, participant lists, session
// descriptions and media reports. The input is a script of such messages (JSON texts), separated
// by NUL bytes, handed to one manager in order. The fuzzer cannot guess the manager's uuid or its
// handles' transaction ids, so "@uuid" and "@tx0" to "@tx3" in a message stand for them; handle
// and session ids are whatever the script's own replies made them. Beyond not crashing and never
// reaching an assertion: the manager keeps each publisher once, has at most one main handle, finds
// every listener by a name, keeps its published devices listed whatever the gateway says, and
// reports as failed only requests it waits on (a session asked for, or a handle's own).

#include "DeviceDescription.h"
#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "TLAbstractJanusManager.h"
#include "TLJanusVideoRoomHandler.h"

#include <QJsonDocument>
#include <QSet>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

const QString identifier = QStringLiteral("fuzz-hub");

QByteArray withPlaceholders(QByteArray text, const TLAbstractJanusManager &manager)
{
    text.replace("@uuid", manager.uuid().toUtf8());
    const QList<TLJanusVideoRoomHandler *> handlers = manager.handlers();
    for (int i = 0; i < 4; ++i) {
        const QByteArray name = "@tx" + QByteArray::number(i);
        if (text.contains(name))
            text.replace(name, i < handlers.size() ? handlers.at(i)->transactionId().toUtf8() : QByteArray());
    }
    return text;
}

void check(const TLAbstractJanusManager &manager, const QList<DeviceDescription> &published)
{
    const QVector<VideoRoomParticipant> publishers = manager.publishers();
    for (int i = 0; i < publishers.size(); ++i)
        FUZZ_EXPECT(publishers.indexOf(publishers.at(i)) == i);
    int mains = 0;
    for (TLJanusVideoRoomHandler *handler : manager.handlers()) {
        FUZZ_EXPECT(handler->parent() == &manager);
        if (handler == manager.mainHandler())
            ++mains;
        // A listener is found by the display of the feed it receives.
        FUZZ_EXPECT(handler->isPublisher() || !handler->name().isEmpty());
    }
    FUZZ_EXPECT(mains <= 1);
    FUZZ_EXPECT(manager.publishedDevices() == published);
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    {
        TLAbstractJanusManager manager(identifier, QString(), QVariant(0));
        int sent = 0;
        QObject::connect(&manager, &TLAbstractJanusManager::sendMessageToJanus, &manager, [&](QVariantMap) { ++sent; });
        // A refusal ends a wait of the manager's own making: a session it asked for or a handle's request.
        QObject::connect(&manager, &TLAbstractJanusManager::requestFailed, &manager, [&](QString request, int, QString) {
            static const QStringList waited {QStringLiteral("createSession"), QStringLiteral("attach"),
                                             QStringLiteral("create"), QStringLiteral("join"), QStringLiteral("switch"),
                                             QStringLiteral("configure"), QString()};
            FUZZ_EXPECT(waited.contains(request));
            FUZZ_EXPECT(request != QLatin1String("createSession") || !manager.isSessionCreatePending());
        });
        DeviceDescription device = DeviceDescription::fromJson(QStringLiteral("{\"name\":\"fuzz-screen\",\"host\":\"fuzz-host\"}"));
        manager.publishDevice(device, false);
        manager.listenToDevice(DeviceDescription::fromJson(QStringLiteral("{\"name\":\"remote\",\"host\":\"other\"}")));
        manager.createSession();
        const QList<DeviceDescription> published {device};
        while (!input.atEnd()) {
            const QByteArray piece = withPlaceholders(input.until('\0'), manager);
            const QJsonDocument document =
                FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(piece); });
            if (!document.isObject())
                continue;
            manager.handleJanusMessage(document.object().toVariantMap());
            check(manager, published);
        }
        manager.close();
        FUZZ_EXPECT(manager.handlers().isEmpty());
    }
    FuzzEnvironment::deleteLaterObjects();
    return 0;
}
