// The canvas controller as the canvas module's buttons and apps use it, without QML: where added
// apps land, undo and redo of adding and removing, drags of two apps at once, deselection that
// records nothing; and how the module controller is found from the items inside it.

#include "CanvasController.h"
#include "CanvasItem.h"
#include "CanvasModuleController.h"
#include "QObjectListModel.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(QList<QPointF>)

namespace {

CanvasItem *itemAt(const CanvasController &controller, int row)
{
    return qobject_cast<CanvasItem *>(controller.canvasModel()->groupItems()->object(row));
}

int itemCount(const CanvasController &controller)
{
    return controller.canvasModel()->groupItems()->count();
}

CanvasItem *addApp(CanvasController &controller, const QString &type = CanvasItem::noteAppType)
{
    controller.addAppWithType(type);
    return itemAt(controller, itemCount(controller) - 1);
}

// A drag as an app view makes it: coalesce on at the first movement, moves, off at the release.
void dragTo(CanvasItem *item, const QPointF &to)
{
    item->positionMapper()->setCoalesce(true);
    item->setPosition((item->position() + to) / 2);
    item->setPosition(to);
    item->positionMapper()->setCoalesce(false);
}

}

class TestCanvasController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QRectF>("viewport");
        QTest::addColumn<QSize>("canvasSize");
        QTest::addColumn<QList<QPointF>>("standing");
        QTest::addColumn<QPointF>("expected");

        const QRectF corner(0, 0, 0, 0);
        const QSize size(900, 548);
        QTest::newRow("first app") << corner << size << QList<QPointF>{} << QPointF(32.5, 32.5);
        QTest::newRow("second app") << corner << size << QList<QPointF>{{32.5, 32.5}} << QPointF(37.5, 37.5);
        QTest::newRow("third app") << corner << size << QList<QPointF>{{32.5, 32.5}, {37.5, 37.5}}
                                   << QPointF(42.5, 42.5);
        // The pass goes once in list order: the app at 37.5 was passed before the candidate
        // moved onto it.
        QTest::newRow("one pass in list order") << corner << size << QList<QPointF>{{37.5, 37.5}, {32.5, 32.5}}
                                                << QPointF(37.5, 37.5);
        // Only an exact match pushes: QPointF's fuzzy equality would call these the same.
        QTest::newRow("near is not on") << corner << size << QList<QPointF>{{32.5 + 1e-13, 32.5}}
                                        << QPointF(32.5, 32.5);
        QTest::newRow("one coordinate is not on") << corner << size << QList<QPointF>{{32.5, 80}}
                                                  << QPointF(32.5, 32.5);
        QTest::newRow("scrolled view") << QRectF(0.5, 0.25, 0.4, 0.5) << size << QList<QPointF>{}
                                       << QPointF(450 + 32.5, 137 + 32.5);
        // The canvas size is unknown until the view reports it.
        QTest::newRow("no canvas size yet") << QRectF(0.5, 0.5, 0.5, 0.5) << QSize() << QList<QPointF>{}
                                            << QPointF(-0.5 + 32.5, -0.5 + 32.5);
        // Single precision: the corner a third of the way along is not a double's third.
        QTest::newRow("rounded to float") << QRectF(1.0 / 3, 0, 0.5, 0.5) << QSize(1000, 548) << QList<QPointF>{}
                                          << QPointF(double(float(1000.0 / 3 + 32.5)), 32.5);
    }

    // A new app is a 75 x 75 item of the asked type near the top-left corner of the visible part,
    // pushed on past apps standing exactly there.
    void placement()
    {
        QFETCH(QRectF, viewport);
        QFETCH(QSize, canvasSize);
        QFETCH(QList<QPointF>, standing);
        QFETCH(QPointF, expected);

        CanvasController controller;
        controller.canvasModel()->setViewportRect(viewport);
        controller.canvasModel()->setCanvasSize(canvasSize);
        for (const QPointF &position : standing)
            controller.canvasModel()->groupItemsMapper()->append(QVariantMap{{QStringLiteral("position"), position}});

        CanvasItem *added = addApp(controller, CanvasItem::sketchAppType);
        QCOMPARE(itemCount(controller), standing.size() + 1);
        QVERIFY(added);
        // Exactly: QCOMPARE would compare doubles fuzzily.
        QVERIFY2(added->position() == expected && added->position().x() == expected.x()
                     && added->position().y() == expected.y(),
                 qPrintable(QStringLiteral("%1, %2").arg(added->position().x(), 0, 'g', 17).arg(added->position().y(), 0, 'g', 17)));
        QCOMPARE(added->bounds(), QRectF(0, 0, 75, 75));
        QCOMPARE(added->itemType(), CanvasItem::sketchAppType);
        QVERIFY(!added->uuid().isNull());
    }

    // Undo right after adding takes the app away; redo brings back the same app, uuid and all.
    // Removing goes the same way round.
    void addAndRemoveUndoAndRedo()
    {
        CanvasController controller;
        CanvasItem *first = addApp(controller);
        dragTo(first, QPointF(200, 100));
        CanvasItem *second = addApp(controller, CanvasItem::sketchAppType);
        const QUuid uuid = second->uuid();
        const QVariant value = second->value();
        QCOMPARE(controller.undoStack()->count(), 3);

        controller.undoStack()->undo();
        QCOMPARE(itemCount(controller), 1);
        QCOMPARE(itemAt(controller, 0)->position(), QPointF(200, 100));
        controller.undoStack()->redo();
        QCOMPARE(itemCount(controller), 2);
        QCOMPARE(itemAt(controller, 1)->uuid(), uuid);
        QCOMPARE(itemAt(controller, 1)->value(), value);

        controller.removeItem(uuid);
        QCOMPARE(itemCount(controller), 1);
        QCOMPARE(controller.undoStack()->count(), 4);
        controller.undoStack()->undo();
        QCOMPARE(itemCount(controller), 2);
        QCOMPARE(itemAt(controller, 1)->value(), value);
        controller.undoStack()->redo();
        QCOMPARE(itemCount(controller), 1);
        QCOMPARE(itemAt(controller, 0)->uuid(), first->uuid());

        // Neither undo nor redo recorded itself; an unknown uuid is no change.
        controller.removeItem(QUuid::createUuid());
        controller.removeItem(QUuid());
        QCOMPARE(itemCount(controller), 1);
        QCOMPARE(controller.undoStack()->count(), 4);
        QCOMPARE(controller.undoStack()->index(), 3);
    }

    // Two apps dragged at the same time (two fingers) keep an undo step each, even though their
    // records have the same shape.
    void twoDragsAtOnceKeepTheirOwnSteps()
    {
        CanvasController controller;
        CanvasItem *a = addApp(controller);
        CanvasItem *b = addApp(controller);
        const QPointF aStart = a->position();
        const QPointF bStart = b->position();
        const int before = controller.undoStack()->count();

        a->positionMapper()->setCoalesce(true);
        b->positionMapper()->setCoalesce(true);
        for (int step = 1; step <= 3; ++step) {
            a->setPosition(aStart + QPointF(10 * step, 0));
            b->setPosition(bStart + QPointF(0, 20 * step));
        }
        a->positionMapper()->setCoalesce(false);
        b->positionMapper()->setCoalesce(false);
        QCOMPARE(controller.undoStack()->count(), before + 2);

        controller.undoStack()->undo();
        QCOMPARE(b->position(), bStart);
        QCOMPARE(a->position(), aStart + QPointF(30, 0));
        controller.undoStack()->undo();
        QCOMPARE(a->position(), aStart);
        controller.undoStack()->redo();
        controller.undoStack()->redo();
        QCOMPARE(a->position(), aStart + QPointF(30, 0));
        QCOMPARE(b->position(), bStart + QPointF(0, 60));
    }

    // Deselecting clears every other selected app, signalling only those, and is no undo step.
    void deselectingRecordsNothing()
    {
        CanvasController controller;
        CanvasItem *a = addApp(controller);
        CanvasItem *b = addApp(controller);
        CanvasItem *c = addApp(controller);
        a->setSelected(true);
        b->setSelected(true);
        const int entries = controller.undoStack()->count();
        QSignalSpy aSignals(a, &CanvasItem::selectedChanged);
        QSignalSpy bSignals(b, &CanvasItem::selectedChanged);
        QSignalSpy cSignals(c, &CanvasItem::selectedChanged);

        controller.deselectAllCanvasItemsExcept(a->uuid());
        QVERIFY(a->selected());
        QVERIFY(!b->selected());
        QCOMPARE(aSignals.count(), 0);
        QCOMPARE(bSignals.count(), 1);
        QCOMPARE(bSignals.first().first().toBool(), false);
        QCOMPARE(cSignals.count(), 0);

        controller.deselectAllCanvasItems();
        QVERIFY(!a->selected());
        QCOMPARE(aSignals.count(), 1);
        QCOMPARE(controller.undoStack()->count(), entries);
    }

    // Items inside a module controller find it, through QObject parents or, where a view made an
    // item without one (repeater delegates), through visual parents; items outside find none.
    void attachedPropertyFindsTheNearestModule()
    {
        auto outer = std::make_unique<CanvasModuleController>();
        auto *inner = new CanvasModuleController(outer.get());
        auto *panel = new QQuickItem(inner);
        auto *button = new QObject(panel);
        QVERIFY(outer->canvasController());
        QCOMPARE(outer->canvasController()->parent(), outer.get());
        QVERIFY(inner->canvasController() != outer->canvasController());

        QCOMPARE(CanvasModuleController::qmlAttachedProperties(button), inner);
        QCOMPARE(CanvasModuleController::qmlAttachedProperties(panel), inner);
        QCOMPARE(CanvasModuleController::qmlAttachedProperties(inner), outer.get());
        QCOMPARE(CanvasModuleController::qmlAttachedProperties(outer.get()), nullptr);
        QCOMPARE(CanvasModuleController::qmlAttachedProperties(nullptr), nullptr);

        // Made by a view: no QObject parent, only a visual one.
        auto delegate = std::make_unique<QQuickItem>();
        delegate->setParentItem(panel);
        QCOMPARE(delegate->parent(), nullptr);
        auto *delegateChild = new QQuickItem(delegate.get());
        QCOMPARE(CanvasModuleController::qmlAttachedProperties(delegateChild), inner);

        QQuickItem elsewhere;
        auto *stray = new QObject(&elsewhere);
        QCOMPARE(CanvasModuleController::qmlAttachedProperties(stray), nullptr);
        delegate.reset();
    }
};

ORBICASTER_TEST_MAIN(TestCanvasController, QGuiApplication)

#include "tst_canvascontroller.moc"
