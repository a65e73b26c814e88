#include "CloudCanvasUpdatesManager.h"

CloudCanvasUpdatesManager::CloudCanvasUpdatesManager(QObject *parent)
    : QObject(parent)
{
}
