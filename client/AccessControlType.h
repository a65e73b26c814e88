#pragma once

#include <QObject>

// How touches on the viewed hub canvas act.
class AccessControlType : public QObject
{
    Q_OBJECT

public:
    enum Value
    {
        View = 0,
        Point = 1,
        Control = 2,
        Draw = 3,
        Erase = 4,
        NumberOfTypes = 5
    };
    Q_ENUM(Value)

    explicit AccessControlType(QObject *parent = nullptr);
};
