#pragma once

#include <QObject>

// The user's e-mail registrations. For now it holds and does nothing.
class UserRegistrationManager : public QObject
{
    Q_OBJECT

public:
    explicit UserRegistrationManager(QObject *parent = nullptr);
};
