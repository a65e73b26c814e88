#pragma once

#include <QObject>
#include <QString>

// The e-mail sign-up as the screens see it. For now no address is ever registered and nothing
// announces one.
class RegistrationEventManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isUserRegistered READ isUserRegistered NOTIFY isUserRegisteredChanged)

public:
    explicit RegistrationEventManager(QObject *parent = nullptr);

    bool isUserRegistered() const { return false; }

Q_SIGNALS:
    void isUserRegisteredChanged(bool value);
    void addUserSignal(QString email);
};
