#include "CloudCanvasClientController.h"

CloudCanvasClientController::CloudCanvasClientController(QObject *parent)
    : QObject(parent)
{
}
