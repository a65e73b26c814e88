// The cloud canvas service's messages as the cloud canvas client reads them: canvas lists per
// address, created and opened canvases and anything else, each a JSON text from a peer on the
// broker, mixed with what a person does meanwhile. The input is a script of pieces separated by
// NUL bytes: 'm' and a message body, 'a' or 'r' and an address to add or remove, 'f' and a
// search text, 'd' and a canvas identifier to delete, 'e' for a turn of the event loop.
// Beyond not crashing: the list model holds exactly the entries of the registered addresses'
// latest lists, in the order of the registrations, each entry of its own address; the filtered
// rows are those whose name holds the search text; nobody asked for a canvas here, so nothing
// ever goes to the hub.

#include "CanvasAccessEntry.h"
#include "CanvasAccessList.h"
#include "CloudCanvasSessionManager.h"
#include "CloudCanvasUpdatesManager.h"
#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "MessageEnvelope.h"
#include "UserRegistrationManager.h"
#include "UserRegistrationStore.h"

#include <cstddef>
#include <cstdint>

namespace {

int handedToHub = 0;

void check(CloudCanvasUpdatesManager &client)
{
    CloudCanvasSessionManager *session = client.sessionManager();
    QObjectList expected;
    for (const QString &email : client.registrationManager()->registeredEmails()) {
        const CanvasAccessList *list = session->listForEmail(email);
        if (!list)
            continue;
        for (const QSharedPointer<CanvasAccessEntry> &entry : list->canvases()) {
            FUZZ_EXPECT(entry->email() == email);
            expected.append(entry.data());
        }
    }
    const QObjectList listed = session->canvasModel()->objects();
    FUZZ_EXPECT(listed == expected);
    QObjectList filtered;
    for (QObject *object : listed) {
        if (static_cast<CanvasAccessEntry *>(object)->name().contains(session->filter(), Qt::CaseInsensitive))
            filtered.append(object);
    }
    FUZZ_EXPECT(session->filteredModel()->objects() == filtered);
    FUZZ_EXPECT(handedToHub == 0);
    FUZZ_EXPECT(client.pendingAnswers() == 0);
}

void step(CloudCanvasUpdatesManager &client, const QByteArray &piece)
{
    if (piece.isEmpty())
        return;
    const QByteArray body = piece.mid(1);
    switch (piece.at(0)) {
    case 'm': {
        QVariantMap message;
        const auto parsed = FuzzEnvironment::parsedByQt([&] { return MessageEnvelope::parse(body, &message); });
        if (parsed == MessageEnvelope::ParseResult::Ok)
            client.handleMessage(message);
        break;
    }
    case 'a': {
        const QString email = QString::fromUtf8(body);
        // An empty address is a caller's mistake that the assertion reports.
        if (!email.isEmpty())
            client.registrationManager()->addUser(email);
        break;
    }
    case 'r':
        client.registrationManager()->removeUser(QString::fromUtf8(body));
        break;
    case 'f':
        client.sessionManager()->setFilter(QString::fromUtf8(body));
        break;
    case 'd':
        client.sessionManager()->removeCanvas(QString::fromUtf8(body));
        break;
    case 'e':
        FuzzEnvironment::deleteLaterObjects();
        break;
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
    handedToHub = 0;
    {
        // No connection: whatever the client asks of the service goes nowhere.
        CloudCanvasUpdatesManager client;
        QObject::connect(&client, &CloudCanvasUpdatesManager::handedToHub, [] { ++handedToHub; });
        while (!input.atEnd()) {
            step(client, input.until('\0'));
            check(client);
        }
        for (const QVariantMap &record : UserRegistrationStore::shared()->records())
            UserRegistrationStore::shared()->remove(record.value(QStringLiteral("email")).toString());
    }
    FuzzEnvironment::deleteLaterObjects();
    return 0;
}
