#pragma once

#include <QObject>

// The cloud canvas sessions. For now it holds and does nothing.
class CloudCanvasSessionManager : public QObject
{
    Q_OBJECT

public:
    explicit CloudCanvasSessionManager(QObject *parent = nullptr);
};
