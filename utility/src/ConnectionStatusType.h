#pragma once

#include <QObject>

// The status of every transport, session step and session.
class ConnectionStatusType
{
    Q_GADGET

public:
    enum Value { Closed = 0, Connecting = 1, Connected = 2 };
    Q_ENUM(Value)
};

Q_DECLARE_METATYPE(ConnectionStatusType::Value)
