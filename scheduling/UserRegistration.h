#pragma once

#include <QObject>

// One registered e-mail address. For now it holds nothing.
class UserRegistration : public QObject
{
    Q_OBJECT

public:
    explicit UserRegistration(QObject *parent = nullptr);
};
