#pragma once

// The statuses a signalling messenger announced, read back from a spy on its status signal, for
// the messenger tests of every transport.

#include "ConnectionStatusType.h"

#include <QList>
#include <QSignalSpy>
#include <QVariant>

namespace SignalingStatus {

using Status = ConnectionStatusType::Value;

// In the order the messenger announced them.
inline QList<Status> statuses(const QSignalSpy &spy)
{
    QList<Status> values;
    for (const QList<QVariant> &arguments : spy)
        values.append(arguments.at(0).value<Status>());
    return values;
}

}
