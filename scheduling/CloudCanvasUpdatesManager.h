#pragma once

#include <QObject>

// The cloud canvas updates. For now it holds and does nothing.
class CloudCanvasUpdatesManager : public QObject
{
    Q_OBJECT

public:
    explicit CloudCanvasUpdatesManager(QObject *parent = nullptr);
};
