// The registration web service's answers as the e-mail sign-up reads them, and the request URLs
// it builds from what a person types and what a validation link carries. The input's first byte
// says whether the exchange succeeded and which HTTP status came, the second how many of the
// following bytes are the address (or key) to build URLs from; the rest is the answer's body.
// Beyond not crashing: a sign-up counts exactly when the exchange succeeded with a 2xx status; a
// validation only then too, and only when the body holds "true" and no refusal; an answer that
// does not count always has a message a screen can show, a URL keeps
// the service's host and path, the text in one segment, and one query item, and no key that
// passes the launch-link check is a dot segment.

#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "LaunchLink.h"
#include "RegistrationEventManager.h"

#include <QUrl>
#include <QUrlQuery>

#include <cstddef>
#include <cstdint>

namespace {

const int statuses[] = {0, 200, 201, 204, 301, 400, 404, 500, 503};

void checkUrl(const QUrl &url, const QString &text, const QString &path)
{
    FUZZ_EXPECT(url.isValid());
    FUZZ_EXPECT(url.host() == QLatin1String("localhost") && url.port() == 8443);
    const QByteArray encodedPath = url.path(QUrl::FullyEncoded).toLatin1();
    FUZZ_EXPECT(encodedPath.startsWith(path.toLatin1()));
    const QList<QByteArray> segments = encodedPath.mid(path.size()).split('/');
    FUZZ_EXPECT(segments.size() == 3 && segments.at(2).isEmpty());
    FUZZ_EXPECT(QUrl::fromPercentEncoding(segments.at(0)) == text);
    FUZZ_EXPECT(QUrl::fromPercentEncoding(segments.at(1)) == QLatin1String("device 1"));
    const QUrlQuery query(url);
    FUZZ_EXPECT(query.queryItems().size() == 1 && query.hasQueryItem(QStringLiteral("apiKey")));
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
    const uint8_t exchange = input.byte();
    const bool succeeded = exchange & 1;
    const int status = statuses[(exchange >> 1) % (sizeof statuses / sizeof *statuses)];
    const QString text = QString::fromUtf8(input.bytes(input.byte()));
    const QByteArray body = input.rest();

    using Answer = RegistrationEventManager::Answer;
    const bool answered = succeeded && status >= 200 && status < 300;
    const Answer signUp = FuzzEnvironment::parsedByQt(
        [&] { return RegistrationEventManager::readSignUpAnswer(succeeded, status, body, QStringLiteral("closed")); });
    FUZZ_EXPECT((signUp.verdict == Answer::Accepted) == answered);
    FUZZ_EXPECT(signUp.verdict == Answer::Accepted || signUp.verdict == Answer::Failed);
    const Answer validation = FuzzEnvironment::parsedByQt(
        [&] { return RegistrationEventManager::readValidationAnswer(succeeded, status, body, QStringLiteral("closed")); });
    const bool refused = body.contains("Unable to complete validation");
    FUZZ_EXPECT((validation.verdict == Answer::Refused) == refused);
    FUZZ_EXPECT((validation.verdict == Answer::Failed) == (!answered && !refused));
    FUZZ_EXPECT((validation.verdict == Answer::Accepted)
                == (answered && body.contains("true") && !body.contains("Unable to complete validation")));
    for (const Answer &answer : {signUp, validation}) {
        if (answer.verdict == Answer::Accepted)
            FUZZ_EXPECT(answer.message.isEmpty());
        else
            FUZZ_EXPECT(!answer.message.isEmpty() && answer.message.size() <= 200);
    }

    const QUrl base(QStringLiteral("https://localhost:8443"));
    const QString apiKey = QString::fromUtf8(body.left(40));
    if (RegistrationEventManager::isEmailAddress(text)) {
        checkUrl(RegistrationEventManager::signUpUrl(base, text, QStringLiteral("device 1"), apiKey), text,
                 QStringLiteral("/KRS/register/orbicaster/initial/"));
    }
    // A key the launch-link check lets through is never a dot segment of the service's path.
    if (LaunchLink::isValidSecretKey(text))
        FUZZ_EXPECT(text != QLatin1String(".") && text != QLatin1String(".."));
    checkUrl(RegistrationEventManager::validationUrl(base, text, QStringLiteral("device 1"), apiKey), text,
             QStringLiteral("/KRS/register/orbicaster/validate/"));
    FuzzEnvironment::deleteLaterObjects();
    return 0;
}
