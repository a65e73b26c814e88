#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The e-mail sign-up for meeting notifications: sends an address to the registration web service,
// hands it to the registered addresses once the service answered, validates it when the user
// opens the link the service mailed, and tells the screens whether this device has any
// registered address.
class RegistrationEventManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString registrationStatus READ registrationStatus WRITE setRegistrationStatus NOTIFY registrationStatusChanged)
    Q_PROPERTY(bool isUserRegistered READ isUserRegistered WRITE setIsUserRegistered NOTIFY isUserRegisteredChanged)

public:
    // What the service said to one request.
    struct Answer
    {
        enum Verdict {
            // Sign-up: the service answered with a 2xx status. Validation: it also said "true".
            Accepted,
            // Validation only: the service said "Unable to complete validation", in an answer
            // or in the body of a failed exchange.
            Refused,
            // Validation only: a 2xx answer that says neither.
            Undecided,
            // No answer: the exchange failed or the status was no 2xx (and, for a validation, its
            // body holds no refusal). A validation's status stays as it was.
            Failed,
        };
        Verdict verdict = Failed;
        // Why not, for the person who asked: the service's own words when it gave any. Empty
        // when accepted.
        QString message;
    };

    explicit RegistrationEventManager(QObject *parent = nullptr);

    QString registrationStatus() const { return m_registrationStatus; }
    void setRegistrationStatus(const QString &value);
    bool isUserRegistered() const { return m_isUserRegistered; }
    void setIsUserRegistered(bool value);

    Q_INVOKABLE void registerUser(const QString &emailAddress);
    Q_INVOKABLE void validateUser();
    Q_INVOKABLE void checkRegistrationStatus();

    // Whether a text is an e-mail address the service could mail: a dot-atom local part, "@" and
    // a domain of at least two labels.
    static bool isEmailAddress(const QString &text);
    // The service's URLs: base's scheme, host and port, the path of the request with each of
    // pathParts as one percent-encoded segment (a trailing slash, as the service expects), and
    // the API key (given URL-encoded, as the service hands it out) as the query's "apiKey".
    static QUrl signUpUrl(const QUrl &base, const QString &email, const QString &device, const QString &apiKey);
    static QUrl validationUrl(const QUrl &base, const QString &secretKey, const QString &device, const QString &apiKey);
    // A sign-up counts when the exchange succeeded with a 2xx status, whatever the body says.
    static Answer readSignUpAnswer(bool exchangeSucceeded, int httpStatus, const QByteArray &body,
                                   const QString &exchangeError);
    // A validation needs a 2xx answer whose body holds "true" and not "Unable to complete
    // validation" (both looked for as they are, case-sensitive, anywhere in the body); the
    // refusal refuses wherever it comes.
    static Answer readValidationAnswer(bool exchangeSucceeded, int httpStatus, const QByteArray &body,
                                       const QString &exchangeError);

Q_SIGNALS:
    void registrationStatusChanged(QString value);
    void isUserRegisteredChanged(bool value);
    void addUserSignal(QString email);
    void updatedUser();
    // The end of one sign-up, for the form that asked: the service took the address, or why not.
    void signUpAnswered(QString email, bool accepted, QString message);

private:
    // The configured service, or an empty URL (with a log line) when it is no HTTPS address.
    static QUrl serviceBase();
    QNetworkReply *send(const QUrl &url);
    static Answer answerOf(QNetworkReply *reply, bool validation);
    // The failure's words for a screen: the service's "message", the network's description, or
    // the status.
    static QString failureMessage(bool exchangeSucceeded, int httpStatus, const QByteArray &body,
                                  const QString &exchangeError);
    void refuseSignUp(const QString &email, const QString &message);

    QNetworkAccessManager *m_network;
    QString m_registrationStatus;
    bool m_isUserRegistered = false;
};
