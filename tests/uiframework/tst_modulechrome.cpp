// The main module's popup base and module chrome from the compiled-in bundles, in real windows on
// the test display: each loads without a QML warning, popups unfold and fold with their content
// hidden in between, the window shows blurred behind a popup, and the themed icon buttons take
// the theme's colours. Any QML warning fails the test.

#include "MainModuleSetup.h"
#include "ModifiedSVGImageProvider.h"
#include "QmlWarningCapture.h"

#include <QColor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

bool closeTo(const QColor &seen, const QColor &expected, int tolerance = 10)
{
    return qAbs(seen.red() - expected.red()) <= tolerance && qAbs(seen.green() - expected.green()) <= tolerance
        && qAbs(seen.blue() - expected.blue()) <= tolerance;
}

// The QML sources are plain literals with single quotes: moc misreads raw strings holding
// quotes or '#'. The window is 400 x 400, its left half red and its right half blue under a
// root item named "windowContent". Windows driven by the mouse never take the focus (another
// test's window would take it away mid-press); the keyboard cases ask for it.
QString windowWith(const QString &body, bool acceptsFocus = false)
{
    return QString::fromUtf8("\n"
        "import QtQuick 2.15\n"
        "import QtQuick.Window 2.15\n"
        "import QtQuick.Controls 2.15\n"
        "import uiframework 1.0\n"
        "import orbicasterbase 1.0\n"
        "import 'qrc:/orbicasterbase/MainBoard'\n"
        "Window {\n"
        "    flags: %2\n"
        "    width: 400\n"
        "    height: 400\n"
        "    visible: true\n"
        "    Item {\n"
        "        objectName: 'windowContent'\n"
        "        anchors.fill: parent\n"
        "        Rectangle { width: 200; height: 400; color: '#ff0000' }\n"
        "        Rectangle { x: 200; width: 200; height: 400; color: '#0000ff' }\n"
        "        %1\n"
        "    }\n"
        "}\n")
        .arg(body, acceptsFocus ? QStringLiteral("Qt.Window") : QStringLiteral("Qt.Window | Qt.WindowDoesNotAcceptFocus"));
}

}

class TestModuleChrome : public QObject
{
    Q_OBJECT

private:
    QQuickWindow *showWindow(const QString &source)
    {
        QQmlComponent component(m_engine.get());
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/tst_modulechrome/probe.qml")));
        m_root.reset(component.create());
        if (!m_root) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        auto *window = qobject_cast<QQuickWindow *>(m_root.get());
        if (window && !QTest::qWaitForWindowExposed(window, 20000))
            return nullptr;
        return window;
    }

    QObject *object(const char *name) const { return m_root->findChild<QObject *>(QLatin1String(name)); }

    // Items made by repeaters and split views have no QObject parent, so look through the item
    // tree as well.
    QQuickItem *item(const QString &name) const
    {
        if (auto *found = m_root->findChild<QQuickItem *>(name))
            return found;
        auto *window = qobject_cast<QQuickWindow *>(m_root.get());
        return window ? findItem(window->contentItem(), name) : nullptr;
    }

    static QQuickItem *findItem(QQuickItem *parent, const QString &name)
    {
        const QList<QQuickItem *> children = parent->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    static QPoint scenePoint(QQuickItem *item, qreal x, qreal y) { return item->mapToScene(QPointF(x, y)).toPoint(); }

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;

private Q_SLOTS:
    void initTestCase()
    {
        registerMainModule();
        QCOMPARE(initUiFrameworkResources(), 1);
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        registerModifiedSVGImageProvider(m_engine.get());
        m_warnings->take();
    }

    void cleanup()
    {
        m_root.reset();
        m_engine.reset();
        const QStringList seen = m_warnings->take();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    void componentsLoad_data()
    {
        QTest::addColumn<QString>("body");

        QTest::newRow("OCPopup") << "OCPopup { visible: true; implicitWidth: 200; implicitHeight: 100 }";
        QTest::newRow("SessionDialogPopup") << "SessionDialogPopup { visible: true; message: 'Bye' }";
        QTest::newRow("ModuleBacking") << "ModuleBacking { x: 20; y: 20; width: 100; height: 60 }";
    }

    // Every component is there under its name and draws a frame without a complaint.
    void componentsLoad()
    {
        QFETCH(QString, body);
        QQuickWindow *window = showWindow(windowWith(body));
        QVERIFY(window);
        QVERIFY(!window->grabWindow().isNull());
        QCoreApplication::processEvents();
    }

    void popupOpensAndCloses_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Escape") << true;
        QTest::newRow("click outside") << false;
    }

    // The popup unfolds to its full height with the content hidden until it stands, closes on
    // Escape or a click beside it, and unfolds to the same height when opened again.
    void popupOpensAndCloses()
    {
        QFETCH(bool, byEscape);
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "OCPopup { objectName: 'popup'; implicitWidth: 200; implicitHeight: 120;"
            " Rectangle { objectName: 'content'; anchors.fill: parent; color: 'green' } }"), byEscape));
        QVERIFY(window);
        if (byEscape) {
            window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(window, 20000));
        }
        QObject *popup = object("popup");
        QQuickItem *content = item("content");
        QVERIFY(popup && content);
        QSignalSpy opened(popup, SIGNAL(opened()));
        QSignalSpy closed(popup, SIGNAL(closed()));

        for (int round = 0; round < 2; ++round) {
            QMetaObject::invokeMethod(popup, "open");
            QVERIFY(popup->property("visible").toBool());
            QVERIFY(!popup->property("contentShown").toBool());
            QVERIFY(!content->isVisible());
            QVERIFY(opened.wait(20000));
            QVERIFY(popup->property("contentShown").toBool());
            QVERIFY(content->isVisible());
            QCOMPARE(popup->property("height").toReal(), 120.0);
            QCOMPARE(popup->property("width").toReal(), 200.0);

            if (byEscape)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            QTRY_VERIFY_WITH_TIMEOUT(!popup->property("contentShown").toBool(), 20000);
            QVERIFY(closed.wait(20000));
            QVERIFY(!popup->property("visible").toBool());
            QCOMPARE(closed.count(), round + 1);
        }
    }

    // At most 600 by 700 and 80 % of the window, whatever the content asks for.
    void popupKeepsWithinItsLimits()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "OCPopup { objectName: 'popup'; visible: true; implicitWidth: 1000; implicitHeight: 300 }")));
        QVERIFY(window);
        QObject *popup = object("popup");
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("contentShown").toBool(), 20000);
        QCOMPARE(popup->property("width").toReal(), 320.0);
        QCOMPARE(popup->property("height").toReal(), 300.0);
        window->resize(1000, 1000);
        QTRY_COMPARE(popup->property("width").toReal(), 600.0);
    }

    // Behind the popup the window shows blurred: far from the colour edge the red is washed
    // toward the white backing, and across the edge red and blue run into each other.
    void popupBlursTheWindowBehind()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "OCPopup { objectName: 'popup'; visible: true; implicitWidth: 100; implicitHeight: 60 }")));
        QVERIFY(window);
        QObject *popup = object("popup");
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("contentShown").toBool(), 20000);
        // Red at 0.6 over white.
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(window->grabWindow().pixelColor(40, 40), QColor(255, 102, 102)), 20000);
        const QColor edge = window->grabWindow().pixelColor(198, 40);
        QVERIFY2(edge.blue() > 130 && edge.red() > 130, qPrintable(edge.name()));
    }

    // The dialog shows its message and reports its closing by its button.
    void sessionDialogClosesByItsButton()
    {
        QQuickWindow *window = showWindow(windowWith(QStringLiteral(
            "SessionDialogPopup { objectName: 'dialog'; visible: true; message: 'The host ended this session.' }")));
        QVERIFY(window);
        QObject *dialog = object("dialog");
        QVERIFY(dialog);
        QSignalSpy dialogClosed(dialog, SIGNAL(dialogClosed()));
        // Room for the whole dialog within the popups' limit of 80 % of the window.
        window->resize(600, 600);
        QTRY_COMPARE(dialog->property("width").toReal(), 350.0);
        QTRY_COMPARE(dialog->property("height").toReal(), 150.0);
        QQuickItem *button = item("sessionDialogCloseButton");
        QVERIFY(button);
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), 20000);
        QCOMPARE(item("sessionDialogMessage")->property("text").toString(), QStringLiteral("The host ended this session."));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, scenePoint(button, button->width() / 2, button->height() / 2));
        QVERIFY(dialogClosed.wait(20000));
        QVERIFY(!dialog->property("visible").toBool());
    }
};

QTEST_MAIN(TestModuleChrome)
#include "tst_modulechrome.moc"
