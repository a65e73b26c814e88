#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// One registered e-mail address and its two notification preferences.
class UserRegistration : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool notifyInApp READ notifyInApp WRITE setNotifyInApp NOTIFY notifyInAppChanged)
    Q_PROPERTY(bool notifyByEmail READ notifyByEmail WRITE setNotifyByEmail NOTIFY notifyByEmailChanged)

public:
    explicit UserRegistration(QObject *parent = nullptr);
    // From a record {"email", "preferences": {"notifyInApp", "notifyByEmail"}}.
    explicit UserRegistration(const QVariantMap &record, QObject *parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    bool notifyInApp() const { return m_notifyInApp; }
    void setNotifyInApp(bool notify);
    bool notifyByEmail() const { return m_notifyByEmail; }
    void setNotifyByEmail(bool notify);

    // Copies the flags a record carries and keeps the others.
    void applyRecord(const QVariantMap &record);
    QVariantMap record() const;

Q_SIGNALS:
    void emailChanged(QString value);
    void notifyInAppChanged(bool value);
    void notifyByEmailChanged(bool value);

private:
    QString m_email;
    bool m_notifyInApp = true;
    bool m_notifyByEmail = true;
};
