#pragma once

// Small helpers of the screen tests that drive QML items directly.

#include <QDir>
#include <QQuickItem>
#include <QString>
#include <QtGlobal>

namespace QuickItems {

// The first item named `name` at or below `root`, by the item tree: a repeater's, grid's or
// list's delegates are not QObject children of their view.
inline QQuickItem *byName(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = byName(child, name))
            return found;
    }
    return nullptr;
}

// Where screen tests save their screenshots: ORBICASTER_SCREENSHOT_DIR, else the working folder.
inline QString screenshotFolder()
{
    return qEnvironmentVariableIsEmpty("ORBICASTER_SCREENSHOT_DIR")
        ? QDir::currentPath()
        : QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
}

}
