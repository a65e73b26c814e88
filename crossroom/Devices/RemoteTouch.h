#pragma once

#include <QObject>
#include <QPointF>
#include <QString>

// One remote touch of a laptop viewing the hub, as the remote touch manager announces it.
// Listeners read it only while the announcement is delivered; the manager releases it then.
class RemoteTouch : public QObject
{
    Q_OBJECT

public:
    enum Phase { Begin = 0, Move = 1, End = 3, Cancel = 4 };
    enum Type { PointOrControl = 0, Draw = 2, Erase = 3 };

    explicit RemoteTouch(QObject *parent = nullptr);

    QString clientIdentifier;
    QString userName;
    QString color;
    // -1 when the client's own id lies outside the block of ids its place gives it.
    int touchId = -1;
    QPointF globalPosition;
    int phase = 0;
    int type = 0;
    bool notControl = true;
    int width = 0;
};
