#pragma once

#include <QString>

// A launch link taken apart, without acting on it: which of the program's links a text is and
// what it carries. Links come from other programs, web pages and later starts of this one, so
// any text at all may arrive here; a text that is not one of our links reads as NotOurs.
//
//   q7norbicaster://<hub key>[/<password>][/view|/share|/join][/headless]   (any order)
//   q7norbicaster://validate/<secret>, q7nocregistration://validate/<secret>
class LaunchLink
{
public:
    enum class Kind { NotOurs, Connection, Registration };

    static const QString connectionScheme;
    static const QString registrationScheme;

    static LaunchLink parse(const QString &text);
    // Whether a text may be a registration secret: the only ones that reach the service.
    static bool isValidSecretKey(const QString &key);

    // A link as a log line may show it: its scheme only, since the rest carries the hub's
    // password or a registration secret.
    static QString redacted(const QString &text);

    Kind kind() const { return m_kind; }
    // Connection links: what is left once the scheme, the password, the type word, "headless"
    // and the slashes are taken out.
    QString key() const { return m_key; }
    // Four digits standing on their own, or empty.
    QString password() const { return m_password; }
    // "view", "share" or "join" as the link spells it, or empty.
    QString connectionType() const { return m_connectionType; }
    bool headless() const { return m_headless; }
    // Registration links: the secret, empty when the link carries none that is valid.
    QString secretKey() const { return m_secretKey; }

private:
    Kind m_kind = Kind::NotOurs;
    QString m_key;
    QString m_password;
    QString m_connectionType;
    bool m_headless = false;
    QString m_secretKey;
};
