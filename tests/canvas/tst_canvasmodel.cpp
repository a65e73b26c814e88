// The canvas model and its items with the undo stack, wired as the canvas wires them: what is
// mapped and what is not, edits through the item model's roles as QML makes them, adding and
// removing items with undo and redo, and the item types whose data an item may make.

#include "CanvasItem.h"
#include "CanvasModel.h"
#include "CanvasUndoStack.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// Item data as a canvas item type could have it.
class Checklist : public PropertyContainer
{
    Q_OBJECT
    Q_PROPERTY(int done READ done WRITE setDone NOTIFY doneChanged)

public:
    // Q_INVOKABLE lets the constructor be called through the meta-object, and the meta-object is
    // all that registerItemType is given.
    Q_INVOKABLE Checklist(const QString &name, QObject *parent)
        : PropertyContainer(name, parent)
    {
        // Added in the body, when m_done already holds its 0: a mapper reads its property as it
        // binds.
        addMapper(new PropertyMapper(this, QStringLiteral("done")));
    }

    int done() const { return m_done; }
    void setDone(int done)
    {
        // An equal value stops here, so it emits nothing and leaves no record; the last step of
        // itemDataOnlyForKnownTypes therefore writes 2 over the initial 0.
        if (m_done == done)
            return;
        m_done = done;
        Q_EMIT doneChanged(done);
    }

Q_SIGNALS:
    void doneChanged(int done);

private:
    int m_done = 0;
};

namespace {

// Model and stack joined in a loop: a change anywhere in the model reaches the stack as a record,
// and undo or redo sends a value back to the model's root. The stack listens from construction, so
// each note a test appends is an undo entry of its own and counts in stack.count().
struct Canvas
{
    Canvas()
    {
        QObject::connect(&model, &AbstractPropertyMapper::propertyChanged, &stack, &CanvasUndoStack::onPropertyChanged);
        QObject::connect(&stack, &CanvasUndoStack::newModelValue, &model, &AbstractPropertyMapper::setValue);
    }

    CanvasItem *item(int row) const { return qobject_cast<CanvasItem *>(model.groupItems()->object(row)); }
    int count() const { return model.groupItems()->count(); }

    CanvasModel model;
    CanvasUndoStack stack;
};

// The value of an item to append, keyed by the property names the item maps. It holds no uuid, so
// tests read that from the item once it is added.
QVariantMap note(const QPointF &position)
{
    return {{QStringLiteral("itemType"), CanvasItem::noteAppType},
            {QStringLiteral("headerViewTitle"), QStringLiteral("Note")},
            {QStringLiteral("position"), position},
            {QStringLiteral("bounds"), QRectF(position, QSizeF(200, 100))},
            {QStringLiteral("scale"), 1.0}};
}

// Looks the role up backwards, from name to number; -1 means the model has no role of that name.
int roleOf(const QAbstractItemModel *model, const QByteArray &name)
{
    return model->roleNames().key(name, -1);
}

}

class TestCanvasModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshModelValue();
    void viewAndSelectionAreNotRecorded();
    void positionWritesCompareFuzzily();
    void addingUndoesAndRedoesWithTheSameUuid();
    void draggingAnItemIsOneUndoStep();
    void roleEditsAreRecorded();
    void itemDataOnlyForKnownTypes();
};

void TestCanvasModel::freshModelValue()
{
    CanvasModel model;
    QCOMPARE(model.name(), QStringLiteral("canvas"));
    // Compares the whole map, so a newly mapped property fails here until it is listed. The
    // viewport and canvas size are absent because they are not part of the recorded value.
    QCOMPARE(model.value(), QVariant(QVariantMap{{QStringLiteral("groupItems"), QVariantList()},
                                                 {QStringLiteral("showGrid"), false},
                                                 {QStringLiteral("uuid"), model.uuid()}}));
    QCOMPARE(model.canvasSize(), QSize());
    QCOMPARE(model.groupItems(), model.groupItemsMapper()->model());
    QVERIFY(model.groupItems()->editable());

    CanvasItem item;
    // QMap returns its keys sorted, so the expected names must stay in alphabetical order. The
    // selected flag is not among them.
    QCOMPARE(item.value().toMap().keys(),
             (QStringList{QStringLiteral("bounds"), QStringLiteral("groupName"), QStringLiteral("headerViewTitle"),
                          QStringLiteral("itemType"), QStringLiteral("position"), QStringLiteral("scale"),
                          QStringLiteral("uuid")}));
}

void TestCanvasModel::viewAndSelectionAreNotRecorded()
{
    Canvas canvas;
    canvas.model.groupItemsMapper()->append(note(QPointF(10, 10)));
    // Created after the append, so that adding the note is not counted.
    QSignalSpy records(&canvas.model, &AbstractPropertyMapper::propertyChanged);

    canvas.model.setViewportRect(QRectF(0, 0, 800, 600));
    canvas.model.setCanvasSize(QSize(4000, 3000));
    canvas.item(0)->setSelected(true);
    QCOMPARE(records.count(), 0);

    // A mapped property, to show that the spy does hear records. Its undo must leave the unmapped
    // values set above as they are.
    canvas.model.setShowGrid(true);
    QCOMPARE(records.count(), 1);
    canvas.stack.undo();
    QVERIFY(!canvas.model.showGrid());
    QCOMPARE(canvas.model.viewportRect(), QRectF(0, 0, 800, 600));
    QCOMPARE(canvas.model.canvasSize(), QSize(4000, 3000));
    QVERIFY(canvas.item(0)->selected());
}

void TestCanvasModel::positionWritesCompareFuzzily()
{
    CanvasItem item;
    item.setPosition(QPointF(100, 0));
    QSignalSpy changes(&item, &CanvasItem::positionChanged);
    QSignalSpy records(&item, &AbstractPropertyMapper::propertyChanged);
    // x is off by about 1e-12 and y by 1e-14, which QPointF's fuzzy equality takes for the same
    // point. The 0.001 further down is far beyond that tolerance.
    item.setPosition(QPointF(100 * (1 + 1e-14), 1e-14));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(records.count(), 0);
    item.setPosition(QPointF(100.001, 0));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(records.count(), 1);
}

void TestCanvasModel::addingUndoesAndRedoesWithTheSameUuid()
{
    Canvas canvas;
    canvas.model.groupItemsMapper()->append(note(QPointF(10, 20)));
    QCOMPARE(canvas.count(), 1);
    const QUuid added = canvas.item(0)->uuid();
    const QVariant withItem = canvas.model.value();
    // A QPointer turns null when its object is deleted, which shows that undo destroys the item
    // instead of only unlisting it.
    QPointer<CanvasItem> first = canvas.item(0);

    canvas.stack.undo();
    QCOMPARE(canvas.count(), 0);
    // No event loop runs inside the test function, so a deferred deletion has to be delivered by
    // hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);

    canvas.stack.redo();
    QCOMPARE(canvas.count(), 1);
    QCOMPARE(canvas.item(0)->uuid(), added);
    QCOMPARE(canvas.model.value(), withItem);
    QCOMPARE(canvas.item(0)->position(), QPointF(10, 20));

    canvas.model.groupItemsMapper()->removeItem(added);
    QCOMPARE(canvas.count(), 0);
    canvas.stack.undo();
    QCOMPARE(canvas.model.value(), withItem);
    // Two entries, the append and the removal. Undo and redo add none, and an undone entry still
    // counts while it can be redone.
    QCOMPARE(canvas.stack.count(), 2);
}

void TestCanvasModel::draggingAnItemIsOneUndoStep()
{
    Canvas canvas;
    canvas.model.groupItemsMapper()->append(note(QPointF(10, 20)));
    canvas.model.groupItemsMapper()->append(note(QPointF(300, 20)));
    // Kept across the undo and redo below: undoing a move changes this item in place and does not
    // replace it.
    CanvasItem *item = canvas.item(1);

    // Moves made while coalesce is on merge into one entry, and switching it off closes that
    // entry. The five steps run from (310, 21) to (350, 25).
    item->positionMapper()->setCoalesce(true);
    for (int step = 1; step <= 5; ++step)
        item->setPosition(QPointF(300 + step * 10, 20 + step));
    item->positionMapper()->setCoalesce(false);
    // Two appends and one drag.
    QCOMPARE(canvas.stack.count(), 3);

    canvas.stack.undo();
    QCOMPARE(item->position(), QPointF(300, 20));
    QCOMPARE(canvas.item(0)->position(), QPointF(10, 20));
    canvas.stack.redo();
    QCOMPARE(item->position(), QPointF(350, 25));
}

void TestCanvasModel::roleEditsAreRecorded()
{
    Canvas canvas;
    canvas.model.groupItemsMapper()->append(note(QPointF(0, 0)));
    QObjectListModel *items = canvas.model.groupItems();
    const int titleRole = roleOf(items, "headerViewTitle");
    QVERIFY(titleRole >= 0);

    // Writes through the role, as a QML delegate does, so the edit has to pass through the item's
    // property to be recorded.
    QVERIFY(items->setData(items->index(0, 0), QStringLiteral("Renamed"), titleRole));
    QCOMPARE(canvas.item(0)->headerViewTitle(), QStringLiteral("Renamed"));
    QCOMPARE(canvas.stack.count(), 2);
    canvas.stack.undo();
    QCOMPARE(items->data(items->index(0, 0), titleRole), QVariant(QStringLiteral("Note")));
}

void TestCanvasModel::itemDataOnlyForKnownTypes()
{
    // Known to Qt by name, as any class with a registered pointer type is, but no item type.
    qRegisterMetaType<Checklist *>("Checklist");
    // The type name differs from the class name, so asking for "Checklist" below must fail
    // although Qt knows that class.
    QVERIFY(CanvasItem::registerItemType(QStringLiteral("ChecklistApp"), &Checklist::staticMetaObject));

    LogCapture log;
    CanvasItem item;
    for (const QString &type : {QStringLiteral("Checklist"), QStringLiteral("CanvasModel"),
                                QStringLiteral("QObject"), CanvasItem::noteAppType}) {
        item.setItemType(type);
        // Called by name, and directly because the item lives in this thread, so its effect can be
        // checked on the next line.
        QVERIFY(QMetaObject::invokeMethod(&item, "onTypeChanged"));
        QCOMPARE(item.itemData(), nullptr);
    }
    QVERIFY(log.contains(QStringLiteral("Canvas item %1: unknown item type \"Checklist\", no item data made")
                             .arg(item.uuid().toString())));
    // Would also find an object that was made as a child but not handed out as itemData.
    QCOMPARE(item.findChildren<Checklist *>().size(), 0);

    QSignalSpy dataChanges(&item, &CanvasItem::itemDataChanged);
    item.setItemType(QStringLiteral("ChecklistApp"));
    QVERIFY(QMetaObject::invokeMethod(&item, "onTypeChanged"));
    auto *data = qobject_cast<Checklist *>(item.itemData());
    QVERIFY(data);
    // The item owns its data, which is deleted along with it.
    QCOMPARE(data->parent(), &item);
    QCOMPARE(dataChanges.count(), 1);
    // Asked again for the same type, the item keeps its data.
    QVERIFY(QMetaObject::invokeMethod(&item, "onTypeChanged"));
    QCOMPARE(item.itemData(), data);

    // The data joins the item's value and records.
    QVERIFY(item.value().toMap().contains(QString()));
    // Starts after the data is made, so only the edit of done is counted.
    QSignalSpy records(&item, &AbstractPropertyMapper::propertyChanged);
    data->setDone(2);
    QCOMPARE(records.count(), 1);
}

ORBICASTER_TEST_MAIN(TestCanvasModel, QCoreApplication)

#include "tst_canvasmodel.moc"
