#pragma once

#include <QObject>

// Common base of the client session manager and the hub-side server manager, so QML and the
// application controller can hold either role through one type.
class OrbicasterBaseManager : public QObject
{
    Q_OBJECT

public:
    explicit OrbicasterBaseManager(QObject *parent = nullptr);
};
