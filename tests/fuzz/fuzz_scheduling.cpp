// The scheduling service's messages as the scheduling client reads them: calendars, status and
// preference replies and pushed meeting updates, each a JSON text from a peer on the broker, mixed
// with what a person does meanwhile. The input is a script of pieces separated by NUL bytes: 'm'
// and a message body, 'a' or 'r' and an address to add or remove, 'p' and a byte for a
// preference switch, 'l' and a byte for the upcoming limit, 'e' for a turn of the event loop.
// Beyond not crashing: the upcoming list holds each meeting once, by start time, none ended,
// within the limit, all from calendars of registered addresses; the stored registrations are the
// manager's addresses, each once and never empty.

#include "ApplicationSettingsManager.h"
#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "Meeting.h"
#include "MeetingCalendarManager.h"
#include "MessageEnvelope.h"
#include "SchedulingUpdatesManager.h"
#include "UserRegistrationManager.h"
#include "UserRegistrationStore.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

const QString limitKey = QStringLiteral("schedulingMaximumUpcomingMeetings");

void check(SchedulingUpdatesManager &client)
{
    UserRegistrationManager *registrations = client.registrationManager();
    MeetingCalendarManager *calendars = client.calendarManager();
    const QStringList emails = registrations->registeredEmails();
    QStringList stored;
    for (const QVariantMap &record : UserRegistrationStore::shared()->records())
        stored.append(record.value(QStringLiteral("email")).toString());
    FUZZ_EXPECT(stored == emails);
    FUZZ_EXPECT(QSet<QString>(emails.begin(), emails.end()).size() == emails.size());
    FUZZ_EXPECT(!emails.contains(QString()));

    QSet<QObject *> known;
    for (MeetingCalendar *calendar : calendars->calendars()) {
        FUZZ_EXPECT(emails.contains(calendar->email()));
        for (Meeting *meeting : calendar->meetings())
            known.insert(meeting);
    }
    const QObjectList listed = calendars->upcomingModel()->objects();
    const int limit = settingValue(limitKey, 10).toInt();
    FUZZ_EXPECT(limit < 0 || listed.size() <= limit);
    QSet<QString> identifiers;
    const Meeting *previous = nullptr;
    for (QObject *object : listed) {
        FUZZ_EXPECT(known.contains(object));
        const auto *meeting = static_cast<const Meeting *>(object);
        FUZZ_EXPECT(meeting->status() != QLatin1String("ended"));
        FUZZ_EXPECT(!identifiers.contains(meeting->calendarIdentifier()));
        identifiers.insert(meeting->calendarIdentifier());
        if (previous && previous->startTime().isValid() && meeting->startTime().isValid())
            FUZZ_EXPECT(!(meeting->startTime() < previous->startTime()));
        if (previous && !previous->startTime().isValid())
            FUZZ_EXPECT(!meeting->startTime().isValid());
        previous = meeting;
    }
}

void step(SchedulingUpdatesManager &client, const QByteArray &piece)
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
    case 'p': {
        const int bits = body.isEmpty() ? 0 : uint8_t(body.at(0));
        client.updatePreference(bits & 1, bits & 2);
        break;
    }
    case 'l':
        ApplicationSettingsManager::instance()->setValue(limitKey, body.isEmpty() ? 10 : int(int8_t(body.at(0))));
        // The upcoming list reads its limit when it is made again, as the next calendar update
        // makes it: the check holds it to the limit from then on.
        client.calendarManager()->registrationsUpdated();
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
    {
        // No connection: whatever the client asks of the service goes nowhere.
        SchedulingUpdatesManager client;
        while (!input.atEnd()) {
            step(client, input.until('\0'));
            check(client);
        }
        for (const QVariantMap &record : UserRegistrationStore::shared()->records())
            UserRegistrationStore::shared()->remove(record.value(QStringLiteral("email")).toString());
    }
    ApplicationSettingsManager::instance()->remove(limitKey);
    FuzzEnvironment::deleteLaterObjects();
    return 0;
}
