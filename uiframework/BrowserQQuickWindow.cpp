/*
 * Shows a window on construction and later builds a web view inside an item supplied by the
 * caller. parentWindowVar must be set before showBrowser(), which creates the view in this
 * window's own QML context. A failed step logs and returns before the parent item is touched.
 */
#include "BrowserQQuickWindow.h"

#include "ApplicationLogging.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

namespace {
const char webViewUrl[] = "qrc:/uiframework/GenWebView.qml";
constexpr qreal webViewWidth = 600;
constexpr qreal webViewHeight = 400;
}

BrowserQQuickWindow::BrowserQQuickWindow()
{
    setVisible(true);
    show();
    raise();
    requestActivate();
}

void BrowserQQuickWindow::setParentWindowVar(QQuickItem *value)
{
    if (m_parentWindowVar == value)
        return;
    m_parentWindowVar = value;
    Q_EMIT parentWindowVarChanged(value);
}

void BrowserQQuickWindow::showBrowser()
{
    QQmlContext *context = qmlContext(this);
    QQmlEngine *engine = context ? context->engine() : nullptr;
    if (!engine) {
        OCLOG_WARN("BrowserWin: not made by QML, so there is no engine to load the web view with");
        return;
    }
    // The QPointer reads null both when no item was set and after the item was destroyed.
    QQuickItem *parentItem = m_parentWindowVar;
    if (!parentItem) {
        OCLOG_WARN("BrowserWin: no parentWindowVar to put the web view into");
        return;
    }

    QQmlComponent component(engine, QUrl(QString::fromLatin1(webViewUrl)));
    std::unique_ptr<QObject> object(component.create(context));
    if (!object) {
        OCLOG_ERROR("BrowserWin: cannot create the web view: {}", component.errorString());
        return;
    }
    auto *item = qobject_cast<QQuickItem *>(object.get());
    if (!item) {
        OCLOG_ERROR("BrowserWin: the web view in {} is not an item", webViewUrl);
        return;
    }
    // Ownership passes from the unique_ptr to parentItem: setParent() ties the view's lifetime to
    // it, while setParentItem() only places it in the visual tree.
    object.release();
    item->setParent(parentItem);
    item->setParentItem(parentItem);
    item->setSize(QSizeF(webViewWidth, webViewHeight));
}
