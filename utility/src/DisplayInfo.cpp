#include "DisplayInfo.h"

#include "ScreenDisplayInfo.h"

#include <QGuiApplication>

DisplayInfo::DisplayInfo(QObject *parent)
    : QObject(parent)
{
}

DisplayInfo *DisplayInfo::primaryDisplay()
{
    // primaryScreen() is null without a GUI application or without any screen; the object then
    // describes no display instead of leaving QML with a null singleton.
    return new ScreenDisplayInfo(QGuiApplication::primaryScreen());
}
