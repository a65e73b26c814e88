#pragma once

// Small helpers of the screen tests that drive QML items directly.

#include <QDir>
#include <QPointF>
#include <QQuickWindow>
#include <QQuickItem>
#include <QString>
#include <QtGlobal>
#include <QtTest>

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

// Clicks the middle of a visible `item` once it stands still: a panel that slides its entries into
// place (an accordion) would otherwise take the click on whatever stands there now, such as a
// group's own button, which folds the group again. Fails the test when the item is missing or hidden.
inline void clickWhenStill(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY2(item->isVisible(), item->objectName().toUtf8().constData());
    QPointF before = item->mapToScene(QPointF());
    const bool still = QTest::qWaitFor(
        [&] {
            QTest::qWait(50);
            const QPointF now = item->mapToScene(QPointF());
            const bool unmoved = now == before;
            before = now;
            return unmoved;
        },
        10000);
    QVERIFY2(still, qPrintable(item->objectName() + QStringLiteral(" never stood still")));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

}
