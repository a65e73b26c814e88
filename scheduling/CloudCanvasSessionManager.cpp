#include "CloudCanvasSessionManager.h"

CloudCanvasSessionManager::CloudCanvasSessionManager(QObject *parent)
    : QObject(parent)
{
}
