/*
 * Runs the two web requests behind the e-mail sign-up and turns what comes back into a status text
 * and signals. registerUser and validateUser both check their input, build a URL from the
 * configured base and hand it to send; when the reply finishes, answerOf reduces it to an Answer
 * that the waiting lambda acts on. The functions that build URLs and read answers keep no state,
 * so they can be called without an object or a network. The status text and the registered flag
 * are separate: sign-up and validation move the first, checkRegistrationStatus the second.
 */
#include "RegistrationEventManager.h"

#include "ApplicationLogging.h"
#include "LaunchLink.h"
#include "OpenAppEventFilter.h"
#include "ServiceDefaults.h"
#include "TLCommon.h"
#include "UserRegistrationManager.h"
#include "UserRegistrationStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>

namespace {

const QString notRegistered = QStringLiteral("Not registered.");
const QString pendingVerification = QStringLiteral("Pending verification.");
const QString verified = QStringLiteral("Verified");
// Serves twice: as the status on the screen and as the text readValidationAnswer looks for in the
// service's body. Rewording it for the screen would make refusals go unnoticed.
const QString validationFailed = QStringLiteral("Unable to complete validation");
const QString signUpFailed = QStringLiteral("Unable to complete registration: %1");

// Both paths start and end with a slash, because requestUrl sets them as absolute paths and
// appends the segments straight after them.
const QString signUpPath = QStringLiteral("/KRS/register/orbicaster/initial/");
const QString validationPath = QStringLiteral("/KRS/register/orbicaster/validate/");

// A service message is shown as it came, but a screen has room for a sentence, not a page.
constexpr int longestMessage = 200;

QString apiKeySetting()
{
    return ServiceDefaults::text(ServiceDefaults::registrationApiKeyKey, ServiceDefaults::registrationApiKey);
}

// Takes only the scheme, host and port from base; a path, query or user name in it is dropped.
// Each segment is percent-encoded before it is joined, so a slash inside one cannot split it: the
// segments "a/b" and "7" append "a%2Fb/7/" to path.
QUrl requestUrl(const QUrl &base, const QString &path, const QStringList &segments, const QString &apiKey)
{
    QString encodedPath = path;
    for (const QString &segment : segments)
        encodedPath += QString::fromLatin1(QUrl::toPercentEncoding(segment)) + QLatin1Char('/');
    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    url.setPort(base.port());
    // StrictMode takes the path as already encoded; decoded mode would encode the percent signs
    // again and turn "%2F" into "%252F".
    url.setPath(encodedPath, QUrl::StrictMode);
    // The key arrives URL-encoded; decoded and encoded again, it cannot add a parameter, and a
    // "+" in it stays a plus rather than a space.
    const QByteArray key = QUrl::toPercentEncoding(QUrl::fromPercentEncoding(apiKey.toUtf8()));
    // A key given as "a%26b" is decoded to "a&b" and encoded back to "a%26b"; one given as "a+b"
    // goes out as "a%2Bb".
    url.setQuery(QStringLiteral("apiKey=") + QString::fromLatin1(key), QUrl::StrictMode);
    return url;
}

}

RegistrationEventManager::RegistrationEventManager(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // The text starts like this even when addresses are registered already; the stored list shows
    // only in isUserRegistered, which is filled below.
    setRegistrationStatus(notRegistered);
    connect(OpenAppEventFilter::instance().data(), &OpenAppEventFilter::urlOpened, this,
            &RegistrationEventManager::validateUser);
    checkRegistrationStatus();
}

void RegistrationEventManager::setRegistrationStatus(const QString &value)
{
    // Two failures in a row with the same text notify once, so a listener cannot count attempts by
    // this signal.
    if (m_registrationStatus == value)
        return;
    m_registrationStatus = value;
    Q_EMIT registrationStatusChanged(value);
}

void RegistrationEventManager::setIsUserRegistered(bool value)
{
    if (m_isUserRegistered == value)
        return;
    m_isUserRegistered = value;
    Q_EMIT isUserRegisteredChanged(value);
}

// While this object lives, each call ends in one signUpAnswered: at once through refuseSignUp for
// a local refusal, or later from the reply's lambda. The address is handed on through
// addUserSignal only after the service accepted it.
void RegistrationEventManager::registerUser(const QString &emailAddress)
{
    if (!isEmailAddress(emailAddress)) {
        OCLOG_WARN("Registration: not signing up a text that is no e-mail address");
        refuseSignUp(emailAddress, tr("Please enter a valid email address."));
        return;
    }
    if (UserRegistrationStore::shared()->indexOf(emailAddress) >= 0) {
        OCLOG_INFO("Registration: the address is registered already, not signing it up again");
        refuseSignUp(emailAddress, tr("The email address you entered is already registered."));
        return;
    }
    const QUrl base = serviceBase();
    if (base.isEmpty()) {
        refuseSignUp(emailAddress, tr("The registration service is not set up."));
        return;
    }
    QNetworkReply *reply = send(signUpUrl(base, emailAddress, TLCommon::ocIdentifier(), apiKeySetting()));
    // Null means that the configured CA certificates could not be read. No request is under way
    // and no finished signal will come, so the form has to be answered here.
    if (!reply) {
        refuseSignUp(emailAddress, tr("The registration service is not set up."));
        return;
    }
    OCLOG_DEBUG("Registration: signing an address up with the service");
    // With this as the context, the link goes away if the object is destroyed first. The address
    // is captured by value because registerUser has returned by then, and the reply is deleted
    // later because it is still emitting.
    connect(reply, &QNetworkReply::finished, this, [this, reply, emailAddress] {
        reply->deleteLater();
        const Answer answer = answerOf(reply, false);
        if (answer.verdict != Answer::Accepted) {
            OCLOG_WARN("Registration: the service did not take the sign-up: {}", answer.message);
            refuseSignUp(emailAddress, answer.message);
            return;
        }
        OCLOG_INFO("Registration: the service answered the sign-up, waiting for its validation");
        // Set before the signals, so that a receiver called directly already reads the pending
        // status.
        setRegistrationStatus(pendingVerification);
        Q_EMIT addUserSignal(emailAddress);
        Q_EMIT updatedUser();
        Q_EMIT signUpAnswered(emailAddress, true, QString());
    });
}

void RegistrationEventManager::refuseSignUp(const QString &email, const QString &message)
{
    // The status gets the prefix and the signal the bare message. A repeated refusal leaves the
    // status unchanged and silent, but signUpAnswered is still emitted for the form that waits.
    setRegistrationStatus(signUpFailed.arg(message));
    Q_EMIT signUpAnswered(email, false, message);
}

// A missing key or a service that is not set up gives the failed status without a request. Once a
// request is sent, only a clear yes or no from the service changes the status.
void RegistrationEventManager::validateUser()
{
    const QString secretKey = OpenAppEventFilter::instance()->secretKey();
    // The filter takes only keys that pass; a key set any other way gets the same check.
    if (!LaunchLink::isValidSecretKey(secretKey)) {
        OCLOG_WARN("Failed to verify user: no valid key from a validation link");
        setRegistrationStatus(validationFailed);
        return;
    }
    const QUrl base = serviceBase();
    // An empty base must not reach send, which does not check the URL itself; both ways of having
    // no request end in the same null reply.
    QNetworkReply *reply = base.isEmpty()
                               ? nullptr
                               : send(validationUrl(base, secretKey, TLCommon::ocIdentifier(), apiKeySetting()));
    if (!reply) {
        OCLOG_WARN("Failed to verify user: the registration service is not set up");
        setRegistrationStatus(validationFailed);
        return;
    }
    OCLOG_DEBUG("Validating request from user with server");
    // Refreshes the flag from the stored list while the request is under way; the lambda below
    // does not touch it.
    checkRegistrationStatus();
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const Answer answer = answerOf(reply, true);
        switch (answer.verdict) {
        case Answer::Accepted:
            setRegistrationStatus(verified);
            Q_EMIT updatedUser();
            OCLOG_DEBUG("User Verified successful.");
            return;
        case Answer::Refused:
            setRegistrationStatus(validationFailed);
            OCLOG_DEBUG("Failed to verify user.");
            return;
        case Answer::Undecided:
        case Answer::Failed:
            // Neither word from the service (no answer at all is such a case): it decided nothing,
            // so the status stays as it was.
            OCLOG_WARN("Failed to verify user: {}", answer.message);
            return;
        }
    });
}

// Reads the addresses through a short-lived list object, so the flag is a snapshot: this has to be
// called again after addresses were added or removed.
void RegistrationEventManager::checkRegistrationStatus()
{
    UserRegistrationManager addresses;
    setIsUserRegistered(!addresses.registeredEmails().isEmpty());
}

bool RegistrationEventManager::isEmailAddress(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$"));
    // The index of the first "@" is the length of the local part, so that part may have 64
    // characters. A text without "@" gives -1 and passes this test, but then fails the pattern. A
    // domain label has 1 to 63 characters (1 + 61 + 1) and neither starts nor ends with a hyphen.
    return text.size() <= 254 && text.indexOf(QLatin1Char('@')) <= 64 && pattern.match(text).hasMatch();
}

QUrl RegistrationEventManager::signUpUrl(const QUrl &base, const QString &email, const QString &device,
                                         const QString &apiKey)
{
    return requestUrl(base, signUpPath, {email, device}, apiKey);
}

QUrl RegistrationEventManager::validationUrl(const QUrl &base, const QString &secretKey, const QString &device,
                                             const QString &apiKey)
{
    return requestUrl(base, validationPath, {secretKey, device}, apiKey);
}

namespace {

// Both conditions are needed: an exchange can still fail after a 2xx status has arrived, for
// instance when the connection breaks off within the body.
bool isAnswer(bool exchangeSucceeded, int httpStatus)
{
    return exchangeSucceeded && httpStatus >= 200 && httpStatus < 300;
}

}

RegistrationEventManager::Answer RegistrationEventManager::readSignUpAnswer(bool exchangeSucceeded, int httpStatus,
                                                                            const QByteArray &body,
                                                                            const QString &exchangeError)
{
    // The verdict starts as Failed, so only the accepting branch has to set it; the body matters
    // only for the words of a failure.
    Answer answer;
    if (isAnswer(exchangeSucceeded, httpStatus))
        answer.verdict = Answer::Accepted;
    else
        answer.message = failureMessage(exchangeSucceeded, httpStatus, body, exchangeError);
    return answer;
}

RegistrationEventManager::Answer RegistrationEventManager::readValidationAnswer(bool exchangeSucceeded,
                                                                                int httpStatus,
                                                                                const QByteArray &body,
                                                                                const QString &exchangeError)
{
    // The order of the branches decides. Status 200 with "true" and the refusal text is Refused,
    // 500 with "true" alone stays Failed, and 200 with "false" is Undecided.
    Answer answer;
    // A refusal that happens to hold "true" (in a key, a date, a sentence) is still a refusal,
    // also in the body of a failed exchange; only a 2xx answer can verify.
    if (body.contains(validationFailed.toLatin1())) {
        answer.verdict = Answer::Refused;
        answer.message = validationFailed;
    } else if (!isAnswer(exchangeSucceeded, httpStatus)) {
        answer.message = failureMessage(exchangeSucceeded, httpStatus, body, exchangeError);
    } else if (body.contains("true")) {
        answer.verdict = Answer::Accepted;
    } else {
        answer.verdict = Answer::Undecided;
        answer.message = tr("The registration service's answer said neither yes nor no.");
    }
    return answer;
}

// Each step fills the message only if the ones before left it empty. For a 404 without a JSON body
// there is no "message", and answerOf gives no description because a status arrived, so the text
// becomes the one with status 404.
QString RegistrationEventManager::failureMessage(bool exchangeSucceeded, int httpStatus, const QByteArray &body,
                                                 const QString &exchangeError)
{
    // A body that is no JSON object gives an empty object and so an empty string, not an error.
    // simplified folds line breaks and runs of spaces, which keeps the service's words on one
    // line.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    QString message = document.object().value(QStringLiteral("message")).toString().simplified();
    if (message.isEmpty() && !exchangeSucceeded)
        message = exchangeError.simplified();
    if (message.isEmpty() && httpStatus != 0 && (httpStatus < 200 || httpStatus >= 300))
        message = tr("The registration service answered with status %1.").arg(httpStatus);
    if (message.isEmpty())
        message = tr("The registration service gave no answer that could be read.");
    // 199 characters and the ellipsis make exactly 200.
    if (message.size() > longestMessage)
        message = message.left(longestMessage - 1) + QChar(0x2026);
    return message;
}

QUrl RegistrationEventManager::serviceBase()
{
    const QString address = ServiceDefaults::text(ServiceDefaults::registrationAddressKey,
                                                  ServiceDefaults::registrationAddress);
    const QUrl url(address, QUrl::StrictMode);
    // The host test also catches an address written without a scheme, which is parsed as a path
    // and leaves the host empty.
    if (!url.isValid() || url.host().isEmpty() || url.scheme().toLower() != QLatin1String("https")) {
        OCLOG_WARN("The setting {} is no HTTPS address, so no registration request is sent: {}",
                   ServiceDefaults::registrationAddressKey, address);
        return {};
    }
    return url;
}

// Returns null when the configured certificates cannot be loaded; otherwise the caller has to
// release the reply with deleteLater once it has finished.
QNetworkReply *RegistrationEventManager::send(const QUrl &url)
{
    QNetworkRequest request(url);
    const QString caPath = ServiceDefaults::text(ServiceDefaults::registrationCaCertificatesKey,
                                                 ServiceDefaults::registrationCaCertificates);
    if (!caPath.isEmpty()) {
        // A configured trust that cannot be read must not quietly become some other trust.
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caPath, QSsl::Pem);
        if (certificates.isEmpty()) {
            OCLOG_WARN("No CA certificate in {} (setting {}), so no registration request is sent", caPath,
                       ServiceDefaults::registrationCaCertificatesKey);
            return nullptr;
        }
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Replaces the default authorities instead of adding to them: with a path configured, only
        // these certificates can vouch for the service.
        ssl.setCaCertificates(certificates);
        request.setSslConfiguration(ssl);
    }
    return m_network->get(request);
}

RegistrationEventManager::Answer RegistrationEventManager::answerOf(QNetworkReply *reply, bool validation)
{
    // Without an HTTP answer the attribute is an invalid variant and toInt gives 0, which the code
    // below and failureMessage take as "no status".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // The network's own error text names the URL, which carries the link's key and the API key:
    // it goes neither on the screen nor into the log.
    QString description;
    if (error == QNetworkReply::SslHandshakeFailedError)
        description = tr("The registration service could not be trusted.");
    else if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
        description = tr("The registration service did not answer in time.");
    else if (error != QNetworkReply::NoError && status == 0)
        description = tr("The registration service could not be reached.");
    const bool succeeded = error == QNetworkReply::NoError;
    // Read after an error too, since the body of an error answer may hold the service's message or
    // its refusal. Reading empties the reply, so this works once per reply.
    const QByteArray body = reply->readAll();
    return validation ? readValidationAnswer(succeeded, status, body, description)
                      : readSignUpAnswer(succeeded, status, body, description);
}
