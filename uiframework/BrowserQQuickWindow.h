#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

// A top-level window for a web page: it shows itself as soon as it exists, and showBrowser()
// puts the framework's web view component into parentWindowVar. Made from QML, whose context
// gives it the engine that loads the component.
class BrowserQQuickWindow : public QQuickWindow
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *parentWindowVar READ parentWindowVar WRITE setParentWindowVar NOTIFY parentWindowVarChanged)

public:
    BrowserQQuickWindow();

    QQuickItem *parentWindowVar() const { return m_parentWindowVar; }
    void setParentWindowVar(QQuickItem *value);

    // Adds one more web view to parentWindowVar on every call; nothing without an engine, a
    // parent item or a loadable component (each logged).
    Q_INVOKABLE void showBrowser();

Q_SIGNALS:
    void parentWindowVarChanged(QQuickItem *value);

private:
    QPointer<QQuickItem> m_parentWindowVar;
};
