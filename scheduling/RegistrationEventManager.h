#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The e-mail sign-up for meeting notifications: sends an address to the registration web service,
// hands it to the registered addresses once the service took it, validates it when the user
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
        bool accepted = false;
        // Why not, for the person who asked: the service's own words when it gave any.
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
    // A request succeeded only when the HTTP exchange did and the service's JSON object says
    // "success": true; anything else is a refusal, with the service's "message" when it has one.
    static Answer readAnswer(bool exchangeSucceeded, int httpStatus, const QByteArray &body,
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
    static Answer answerOf(QNetworkReply *reply);
    void refuseSignUp(const QString &email, const QString &message);

    QNetworkAccessManager *m_network;
    QString m_registrationStatus;
    bool m_isUserRegistered = false;
};
