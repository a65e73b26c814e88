// What remote devices tell each other over the broker in linked rooms: where a device's room is
// ("remoteClientInfo", a JSON text inside the message), which device a remote device asks for
// ("remoteDeviceRequest", a JSON text), and whole messages as the listening side for one remote
// device takes them. The input is a script of NUL-separated pieces; the first byte of a piece
// says what the rest is: 'c' client information text, 'r' request text, 'm' a message (JSON
// object) for the listening side. Beyond not crashing: a text written back from what was read
// reads back to the same text, and a listener that wants nothing never runs a room client.

#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "RemoteClientInfo.h"
#include "RemoteDeviceRequest.h"
#include "RemoteJanusListener.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

void step(RemoteJanusListener &listener, const QByteArray &piece)
{
    if (piece.isEmpty())
        return;
    const QString text = QString::fromUtf8(piece.mid(1));
    switch (piece.at(0)) {
    case 'c': {
        const QString written = FuzzEnvironment::parsedByQt([&] { return RemoteClientInfo::fromJson(text); }).toJson();
        const QString again = FuzzEnvironment::parsedByQt([&] { return RemoteClientInfo::fromJson(written); }).toJson();
        FUZZ_EXPECT(again == written);
        break;
    }
    case 'r': {
        const RemoteDeviceRequest request = FuzzEnvironment::parsedByQt([&] { return RemoteDeviceRequest::fromJson(text); });
        const QString written = request.toJson();
        const RemoteDeviceRequest back = FuzzEnvironment::parsedByQt([&] { return RemoteDeviceRequest::fromJson(written); });
        FUZZ_EXPECT(back.toJson() == written);
        FUZZ_EXPECT(back == FuzzEnvironment::parsedByQt([&] { return RemoteDeviceRequest::fromJson(back.toJson()); }));
        break;
    }
    case 'm': {
        const QJsonDocument document = FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(piece.mid(1)); });
        if (!document.isObject())
            break;
        const QString keyBefore = listener.key();
        const QVariantMap message = document.object().toVariantMap();
        FuzzEnvironment::parsedByQt([&] {
            listener.handleMessage(message);
            return 0;
        });
        FUZZ_EXPECT(!listener.janusManager());
        // The key changes only with the information of a sender that names its key.
        if (listener.key() != keyBefore)
            FUZZ_EXPECT(listener.key() == message.value(QStringLiteral("key")).toString() && !listener.key().isEmpty());
        break;
    }
    default:
        break;
    }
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
        RemoteJanusListener listener(QStringLiteral("fuzzed-remote"));
        while (!input.atEnd())
            step(listener, input.until('\0'));
    }
    FuzzEnvironment::deleteLaterObjects();
    return 0;
}
