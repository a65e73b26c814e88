#pragma once

#include <QObject>

// The cloud canvas client. For now it holds and does nothing.
class CloudCanvasClientController : public QObject
{
    Q_OBJECT

public:
    explicit CloudCanvasClientController(QObject *parent = nullptr);
};
