// The browser window as QML makes it, on the test display: it opens by itself and puts the
// framework's web view into the item it is given, which the screenshot shows.

#include "BrowserQQuickWindow.h"
#include "QmlWarningCapture.h"
#include "TestEnvironment.h"
#include "UiFrameworkRegistration.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

#include <memory>

namespace {

const char windowQml[] = R"(
import QtQuick 2.15
import QmlUiFramework 1.0

BrowserWin {
    width: 800
    height: 600
    color: "white"
    parentWindowVar: holder

    Item {
        id: holder
        objectName: "holder"
        anchors.fill: parent
    }
}
)";

QList<QQuickItem *> webViews(QQuickItem *holder)
{
    QList<QQuickItem *> views;
    for (QQuickItem *child : holder->childItems()) {
        if (child->objectName() == QLatin1String("genWebView"))
            views.append(child);
    }
    return views;
}

}

class TestBrowserWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        registerUiFrameworkQmlTypes();
        QCOMPARE(initUiFrameworkResources(), 1);
        // A second registration changes nothing.
        QCOMPARE(initUiFrameworkResources(), 1);
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void cleanup()
    {
        const QStringList warnings = m_warnings->take();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void bundleIsAModule()
    {
        QFile qmldir(QStringLiteral(":/uiframework/qmldir"));
        QVERIFY(qmldir.open(QIODevice::ReadOnly));
        QVERIFY(qmldir.readLine().startsWith("module uiframework"));
    }

    void opensAndShowsTheWebView()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/browser.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *window = qobject_cast<BrowserQQuickWindow *>(object.get());
        QVERIFY(window);
        // Nobody asked it to show: it does so itself.
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));

        auto *holder = window->findChild<QQuickItem *>(QStringLiteral("holder"));
        QCOMPARE(window->parentWindowVar(), holder);
        QVERIFY(webViews(holder).isEmpty());

        QVERIFY(QMetaObject::invokeMethod(window, "showBrowser"));
        QCOMPARE(webViews(holder).size(), 1);
        QQuickItem *view = webViews(holder).first();
        QCOMPARE(view->parent(), holder);
        // The window gives the view its own height, not the one the file declares.
        QCOMPARE(view->size(), QSizeF(600, 400));

        // Red where the view is, the window's white below and beside it.
        // The window opened before QML gave it its size: wait for the resize to reach the screen.
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), QSize(800, 600), 20000);
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = window->grabWindow(),
                                  shot.size() == QSize(800, 600) && shot.pixelColor(300, 200) == QColor(Qt::red)),
                                 10000);
        QCOMPARE(shot.pixelColor(10, 10), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(590, 390), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(300, 450), QColor(Qt::white));
        QCOMPARE(shot.pixelColor(700, 200), QColor(Qt::white));

        // Every call adds one more.
        window->showBrowser();
        QCOMPARE(webViews(holder).size(), 2);

        QSignalSpy parentChanged(window, &BrowserQQuickWindow::parentWindowVarChanged);
        window->setParentWindowVar(holder);
        QCOMPARE(parentChanged.count(), 0);
        // Without an item to put it into, nothing is made.
        window->setParentWindowVar(nullptr);
        QCOMPARE(parentChanged.count(), 1);
        window->showBrowser();
        QCOMPARE(webViews(holder).size(), 2);
    }

    // Made in C++ it has no QML engine to load the view with: it still opens, and adds nothing.
    void withoutQmlNothingIsAdded()
    {
        BrowserQQuickWindow window;
        QVERIFY(window.isVisible());
        auto *holder = new QQuickItem(window.contentItem());
        window.setParentWindowVar(holder);
        window.showBrowser();
        QVERIFY(holder->childItems().isEmpty());
    }

private:
    std::unique_ptr<QmlWarningCapture> m_warnings;
};

ORBICASTER_TEST_MAIN(TestBrowserWindow, QGuiApplication)

#include "tst_browserwindow.moc"
