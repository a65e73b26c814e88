// The local canvas module as a person uses it, in a real window on the test display, on the
// program's own registration and bundles: the buttons add notes and sketches where the canvas
// puts new apps, the mouse drags, selects, resizes and removes them, and each of those is one
// undo step that the buttons undo and redo; the module's close hides it. Any QML warning fails
// the test.

#include "CanvasController.h"
#include "CanvasItem.h"
#include "CanvasModuleController.h"
#include "ModifiedSVGImageProvider.h"
#include "OrbicasterClientManager.h"
#include "QObjectListModel.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 20000;

// Plain literals: moc misreads raw strings holding quotes. The window takes no focus: it is
// driven by the mouse only, and another test's window may take the focus at any time.
const char moduleWindow[] = "\n"
    "import QtQuick 2.15\n"
    "import QtQuick.Window 2.15\n"
    "import 'qrc:/orbicasterbase/CanvasModule'\n"
    "Window {\n"
    "    flags: Qt.Window | Qt.WindowDoesNotAcceptFocus\n"
    "    width: 1000\n"
    "    height: 700\n"
    "    visible: true\n"
    "    LocalCanvasModule { anchors.fill: parent }\n"
    "}\n";

QQuickItem *findItem(QQuickItem *parent, const QString &name)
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

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

}

class TestLocalCanvas : public QObject
{
    Q_OBJECT

private:
    bool showModule()
    {
        m_engine = std::make_unique<QQmlEngine>();
        registerModifiedSVGImageProvider(m_engine.get());
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(moduleWindow, QUrl(QStringLiteral("qrc:/tst_localcanvas/window.qml")));
        m_root.reset(component.create());
        if (!m_root) {
            qWarning("%s", qPrintable(component.errorString()));
            return false;
        }
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        return m_window && QTest::qWaitForWindowExposed(m_window, waitMs);
    }

    QQuickItem *item(const QString &name, QQuickItem *within = nullptr) const
    {
        return findItem(within ? within : m_window->contentItem(), name);
    }

    CanvasController *controller() const
    {
        QQuickItem *module = item(QStringLiteral("localCanvasModule"));
        return module ? qobject_cast<CanvasController *>(module->property("canvasController").value<QObject *>())
                      : nullptr;
    }

    int entries() const { return controller()->undoStack()->count(); }
    int itemCount() const { return controller()->canvasModel()->groupItems()->count(); }
    CanvasItem *canvasItem(int row) const
    {
        return qobject_cast<CanvasItem *>(controller()->canvasModel()->groupItems()->object(row));
    }

    // The views of the apps, in the order of their items.
    QList<QQuickItem *> appViews() const
    {
        QList<QQuickItem *> views;
        const QList<QQuickItem *> children = item(QStringLiteral("canvasArea"))->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == QLatin1String("canvasItemView"))
                views.append(child);
        }
        return views;
    }

    QQuickItem *viewOf(CanvasItem *canvasItem) const
    {
        const QList<QQuickItem *> views = appViews();
        for (QQuickItem *view : views) {
            if (view->property("canvasItem").value<QObject *>() == canvasItem)
                return view;
        }
        return nullptr;
    }

    void click(const QString &name, QQuickItem *within = nullptr)
    {
        QQuickItem *target = item(name, within);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(target));
    }

    // Press, move in steps as a hand does, release.
    void drag(QPoint from, QPoint by)
    {
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_window, from + by * step / 10, 5);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, from + by, 5);
    }

    void saveScreenshot(const QString &name)
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QVERIFY(m_window->grabWindow().save(folder + QLatin1Char('/') + name));
    }

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        registerResources();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        QVERIFY(showModule());
        QVERIFY(controller());
        m_warnings->take();
    }

    void cleanup()
    {
        m_root.reset();
        m_engine.reset();
        m_window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList seen = m_warnings->take();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    // The buttons add a note and a sketch, each 75 x 75 where new apps go, showing its app; the
    // canvas knows its size; undo takes the sketch away and redo brings the same one back.
    void addAppsWithUndoAndRedo()
    {
        QCOMPARE(controller()->canvasModel()->canvasSize(), QSize(900, 548));
        QCOMPARE(controller()->canvasModel()->viewportRect(), QRectF(0, 0, 1, 1));

        click(QStringLiteral("addNoteAppButton"));
        click(QStringLiteral("addSketchAppButton"));
        QCOMPARE(itemCount(), 2);
        QCOMPARE(canvasItem(0)->itemType(), QStringLiteral("NoteApp"));
        QCOMPARE(canvasItem(1)->itemType(), QStringLiteral("SketchApp"));
        QCOMPARE(canvasItem(1)->position(), QPointF(37.5, 37.5));

        QQuickItem *note = viewOf(canvasItem(0));
        QQuickItem *sketch = viewOf(canvasItem(1));
        QVERIFY(note && sketch);
        QCOMPARE(QRectF(note->x(), note->y(), note->width(), note->height()), QRectF(32.5, 32.5, 75, 75));
        QVERIFY(item(QStringLiteral("noteTextArea"), note));
        QQuickItem *pad = item(QStringLiteral("sketchAppCanvas"), sketch);
        QVERIFY(pad);
        QCOMPARE(pad->property("penHexColor").toString(), QStringLiteral("#000000"));
        QVERIFY(pad->property("drawingEnabled").toBool());

        const QUuid sketchUuid = canvasItem(1)->uuid();
        click(QStringLiteral("undoButton"));
        QCOMPARE(itemCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(appViews().size(), 1, 20000);
        click(QStringLiteral("redoButton"));
        QCOMPARE(itemCount(), 2);
        QCOMPARE(canvasItem(1)->uuid(), sketchUuid);
        QTRY_COMPARE_WITH_TIMEOUT(appViews().size(), 2, 20000);
        QCOMPARE(entries(), 2);
    }

    // A drag moves the app with the mouse and is one undo step; a click only selects it; the
    // corner handle of the selected app resizes it, and its grip drags it, again one step each.
    // Undo takes them back one by one, redo does them again; the view follows the item each time.
    void dragAndResizeAreOneStepEach()
    {
        click(QStringLiteral("addNoteAppButton"));
        CanvasItem *note = canvasItem(0);
        QQuickItem *view = viewOf(note);
        QVERIFY(view);

        drag(centreOf(view), QPoint(120, 60));
        QCOMPARE(note->position(), QPointF(152.5, 92.5));
        QCOMPARE(view->position(), QPointF(152.5, 92.5));
        QCOMPARE(entries(), 2);
        QVERIFY(!note->selected());

        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(view));
        QVERIFY(note->selected());
        QCOMPARE(entries(), 2);

        QQuickItem *handle = item(QStringLiteral("canvasItemResizeArea"), view);
        QVERIFY(handle && handle->isVisible());
        drag(centreOf(handle), QPoint(50, 30));
        QCOMPARE(note->bounds(), QRectF(0, 0, 125, 105));
        QCOMPARE(view->size(), QSizeF(125, 105));
        QCOMPARE(note->position(), QPointF(152.5, 92.5));
        QCOMPARE(entries(), 3);
        drag(centreOf(item(QStringLiteral("canvasItemGrip"), view)), QPoint(-20, 40));
        QCOMPARE(note->position(), QPointF(132.5, 132.5));
        QCOMPARE(entries(), 4);
        // Every gesture closed its step: no leaf is left coalescing.
        QVERIFY(!note->positionMapper()->coalesce());
        QVERIFY(!note->boundsMapper()->coalesce());

        // A sketch where the note was, selected and drawn on: drawing is no step of the canvas.
        click(QStringLiteral("addSketchAppButton"));
        CanvasItem *sketch = canvasItem(1);
        QCOMPARE(sketch->position(), QPointF(32.5, 32.5));
        QQuickItem *sketchView = viewOf(sketch);
        QVERIFY(sketchView);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(sketchView));
        QVERIFY(sketch->selected());
        QVERIFY(!note->selected());
        drag(sketchView->mapToScene(QPointF(10, 12)).toPoint(), QPoint(50, 45));
        QVariant strokes;
        QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("sketchAppCanvas"), sketchView), "getVariant",
                                          Q_RETURN_ARG(QVariant, strokes)));
        QCOMPARE(strokes.toList().size(), 1);
        QCOMPARE(sketch->position(), QPointF(32.5, 32.5));
        QCOMPARE(entries(), 5);
        saveScreenshot(QStringLiteral("local-canvas.png"));

        click(QStringLiteral("undoButton"));
        QCOMPARE(itemCount(), 1);
        click(QStringLiteral("undoButton"));
        QCOMPARE(note->position(), QPointF(152.5, 92.5));
        click(QStringLiteral("undoButton"));
        QCOMPARE(note->bounds(), QRectF(0, 0, 75, 75));
        QCOMPARE(view->size(), QSizeF(75, 75));
        click(QStringLiteral("undoButton"));
        QCOMPARE(note->position(), QPointF(32.5, 32.5));
        QCOMPARE(view->position(), QPointF(32.5, 32.5));

        click(QStringLiteral("redoButton"));
        click(QStringLiteral("redoButton"));
        QCOMPARE(note->position(), QPointF(152.5, 92.5));
        QCOMPARE(view->size(), QSizeF(125, 105));
        QCOMPARE(entries(), 5);
    }

    // A click selects one app at a time, a click on the empty canvas deselects all; none of it
    // is an undo step.
    void clicksSelectAndDeselect()
    {
        click(QStringLiteral("addNoteAppButton"));
        click(QStringLiteral("addSketchAppButton"));
        drag(centreOf(viewOf(canvasItem(1))), QPoint(200, 0));
        const int before = entries();

        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(viewOf(canvasItem(0))));
        QVERIFY(canvasItem(0)->selected());
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(viewOf(canvasItem(1))));
        QVERIFY(canvasItem(1)->selected());
        QVERIFY(!canvasItem(0)->selected());
        // A click on the grip of the selected app deselects it.
        click(QStringLiteral("canvasItemGrip"), viewOf(canvasItem(1)));
        QVERIFY(!canvasItem(1)->selected());

        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(viewOf(canvasItem(0))));
        QQuickItem *canvas = item(QStringLiteral("canvasArea"));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          canvas->mapToScene(QPointF(600, 400)).toPoint());
        QVERIFY(!canvasItem(0)->selected());
        QVERIFY(!canvasItem(1)->selected());
        QCOMPARE(entries(), before);
    }

    // The selected app's remove button takes it off the canvas; undo puts the same app back
    // where it was, redo takes it off again.
    void removeWithUndo()
    {
        click(QStringLiteral("addNoteAppButton"));
        click(QStringLiteral("addSketchAppButton"));
        CanvasItem *sketch = canvasItem(1);
        const QUuid uuid = sketch->uuid();
        QQuickItem *view = viewOf(sketch);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(view));
        QVERIFY(sketch->selected());

        click(QStringLiteral("canvasItemRemoveButton"), view);
        QCOMPARE(itemCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(appViews().size(), 1, 20000);
        QCOMPARE(entries(), 3);

        click(QStringLiteral("undoButton"));
        QCOMPARE(itemCount(), 2);
        QCOMPARE(canvasItem(1)->uuid(), uuid);
        QCOMPARE(canvasItem(1)->position(), QPointF(37.5, 37.5));
        QTRY_COMPARE_WITH_TIMEOUT(appViews().size(), 2, 20000);
        click(QStringLiteral("redoButton"));
        QCOMPARE(itemCount(), 1);
        QCOMPARE(canvasItem(0)->itemType(), QStringLiteral("NoteApp"));
        QTRY_COMPARE_WITH_TIMEOUT(appViews().size(), 1, 20000);
    }

    // The module's maximize asks for the whole board; its close ends the session's local canvas.
    void closeHidesTheModule()
    {
        OrbicasterClientManager *manager = OrbicasterClientManager::instance();
        manager->setLocalCanvasActive(true);
        QQuickItem *menu = item(QStringLiteral("localCanvasHeaderMenu"));
        QVERIFY(menu);
        QSignalSpy fullScreen(item(QStringLiteral("localCanvasModule")), SIGNAL(toggleFullScreen()));
        QVERIFY(item(QStringLiteral("maximizeButton"), menu)->isVisible());
        click(QStringLiteral("maximizeButton"), menu);
        QCOMPARE(fullScreen.count(), 1);
        click(QStringLiteral("closeButton"), menu);
        QCOMPARE(manager->localCanvasActive(), false);
    }

    // QML anywhere inside a module finds its controller through the attached property: nested
    // items, a repeater's delegates and a loader's item; QML outside finds none.
    void attachedPropertyFromNestedQml()
    {
        QQmlComponent component(m_engine.get());
        component.setData("\n"
            "import QtQuick 2.15\n"
            "import CanvasModuleController 1.0\n"
            "Item {\n"
            "    property var outside: CanvasModuleController.canvasController\n"
            "    property alias module: module\n"
            "    property alias nested: nested\n"
            "    property alias repeater: repeater\n"
            "    property alias loader: loader\n"
            "    CanvasModuleController {\n"
            "        id: module\n"
            "        Item { Item { id: nested; property var found: CanvasModuleController.canvasController } }\n"
            "        Repeater {\n"
            "            id: repeater\n"
            "            model: 2\n"
            "            Item { property var found: CanvasModuleController.canvasController }\n"
            "        }\n"
            "        Loader {\n"
            "            id: loader\n"
            "            sourceComponent: Item { Item { property var found: CanvasModuleController.canvasController } }\n"
            "        }\n"
            "    }\n"
            "}\n",
            QUrl(QStringLiteral("qrc:/tst_localcanvas/nested.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *module = qobject_cast<CanvasModuleController *>(root->property("module").value<QObject *>());
        QVERIFY(module);
        QObject *expected = module->canvasController();
        QVERIFY(expected);

        QCOMPARE(root->property("outside").value<QObject *>(), nullptr);
        QCOMPARE(root->property("nested").value<QObject *>()->property("found").value<QObject *>(), expected);
        auto *repeater = qobject_cast<QQuickItem *>(root->property("repeater").value<QObject *>());
        QVERIFY(repeater);
        for (int index = 0; index < 2; ++index) {
            QQuickItem *delegate = nullptr;
            QVERIFY(QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem *, delegate),
                                              Q_ARG(int, index)));
            QVERIFY(delegate);
            QCOMPARE(delegate->property("found").value<QObject *>(), expected);
        }
        auto *loaded = root->property("loader").value<QObject *>()->property("item").value<QQuickItem *>();
        QVERIFY(loaded);
        QCOMPARE(loaded->childItems().size(), 1);
        QCOMPARE(loaded->childItems().first()->property("found").value<QObject *>(), expected);
    }
};

ORBICASTER_TEST_MAIN(TestLocalCanvas, QGuiApplication)

#include "tst_localcanvas.moc"
