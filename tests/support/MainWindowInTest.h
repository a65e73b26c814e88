#pragma once

// The program's main window made in the test's own process, the way the program makes it: the
// same engine set-up, image provider and root file, so that tests can reach its items directly.
// The including target links the QML registration library.

#include "ModifiedSVGImageProvider.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace MainWindowInTest {

// The window, exposed; null when it did not load or show (the engine's warnings say why).
inline QQuickWindow *load(std::unique_ptr<QQmlApplicationEngine> &engine, int waitMs)
{
    engine = std::make_unique<QQmlApplicationEngine>();
    registerModifiedSVGImageProvider(engine.get());
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine->rootObjects().isEmpty())
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    if (window && !QTest::qWaitForWindowExposed(window, waitMs))
        return nullptr;
    return window;
}

// Runs QML in an item's scope, with its file's imports; an error is a warning, which the tests'
// warning capture turns into a failure.
inline QVariant evaluate(QQuickItem *scope, const QString &expression)
{
    QQmlExpression qml(qmlContext(scope), scope, expression);
    const QVariant result = qml.evaluate();
    if (qml.hasError())
        qWarning() << qml.error().toString();
    return result;
}

}
