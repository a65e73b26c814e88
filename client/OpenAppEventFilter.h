#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

class ConnectionPicker;
class LaunchLink;

// The process-wide launch-link filter: links opened with the program's URL schemes arrive here,
// as FileOpen events, as the first argument of the program, or forwarded by a later start. A
// connection link starts an attempt on the filter's own picker and sets the session password; a
// validation link publishes its secret key for the e-mail registration.
class OpenAppEventFilter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString externalUrl READ externalUrl WRITE setExternalUrl NOTIFY externalUrlChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString connectionType READ connectionType WRITE setConnectionType NOTIFY connectionTypeChanged)
    Q_PROPERTY(QString secretKey READ secretKey WRITE setSecretKey NOTIFY secretKeyChanged)
    Q_PROPERTY(bool headless READ headless WRITE setHeadless NOTIFY headlessChanged)

public:
    static QSharedPointer<OpenAppEventFilter> instance();
    ~OpenAppEventFilter() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Takes a launch link apart (LaunchLink) and acts on it; any other text is ignored.
    void handleUrl(const QString &text);
    void connectWithUrlInfo();

    QString externalUrl() const { return m_externalUrl; }
    void setExternalUrl(const QString &value);
    QString key() const { return m_key; }
    void setKey(const QString &value);
    QString password() const { return m_password; }
    void setPassword(const QString &value);
    QString connectionType() const { return m_connectionType; }
    void setConnectionType(const QString &value);
    QString secretKey() const { return m_secretKey; }
    void setSecretKey(const QString &value);
    bool headless() const { return m_headless; }
    void setHeadless(bool value);

    ConnectionPicker *picker() const { return m_picker; }

Q_SIGNALS:
    void externalUrlChanged(QString value);
    void keyChanged(QString value);
    void passwordChanged(QString value);
    void connectionTypeChanged(QString value);
    void secretKeyChanged(QString value);
    void headlessChanged(bool value);
    QString urlOpened(QString secretKey);
    QString fileOpened(QString file);

private:
    OpenAppEventFilter();

    void applyConnectionLink(const LaunchLink &link);
    void applyRegistrationLink(const LaunchLink &link);

    QString m_externalUrl;
    QString m_key;
    QString m_password;
    QString m_connectionType;
    QString m_secretKey;
    bool m_headless = false;
    QString m_lastUrl;
    ConnectionPicker *m_picker;
};
