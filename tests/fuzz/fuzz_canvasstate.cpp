// The canvas model takes whole states and change records from outside: a stored canvas, or a
// peer, brings them as JSON, and they go to the model's root (or its item list) as the undo
// stack's values do. The input is a script of such JSON texts and of a person's edits (adding,
// removing, moving and dragging items, the grid, undo and redo, an item's data for its type),
// separated by NUL bytes; the model's records feed an undo stack as on the canvas. Beyond not
// crashing (a use after free shows up when a row outlives its item): the list model and the
// model's value agree, every item has a uuid and belongs to the list's model, and a person's
// move is undone and redone exactly.

#include "CanvasItem.h"
#include "CanvasModel.h"
#include "CanvasUndoStack.h"
#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "QObjectListModel.h"

#include <QJsonDocument>
#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

struct Canvas
{
    Canvas()
    {
        QObject::connect(&model, &AbstractPropertyMapper::propertyChanged, &stack, &CanvasUndoStack::onPropertyChanged);
        QObject::connect(&stack, &CanvasUndoStack::newModelValue, &model, &AbstractPropertyMapper::setValue);
    }

    int count() const { return model.groupItems()->count(); }
    CanvasItem *item(uint8_t index) const
    {
        if (count() == 0)
            return nullptr;
        return qobject_cast<CanvasItem *>(model.groupItems()->object(index % count()));
    }

    CanvasModel model;
    CanvasUndoStack stack;
};

bool uniqueUuids(const Canvas &canvas)
{
    QSet<QUuid> uuids;
    for (int row = 0; row < canvas.count(); ++row) {
        const QUuid uuid = canvas.item(uint8_t(row))->uuid();
        if (uuids.contains(uuid))
            return false;
        uuids.insert(uuid);
    }
    return true;
}

void check(const Canvas &canvas)
{
    QObjectListModel *items = canvas.model.groupItems();
    FUZZ_EXPECT(items->rowCount() == items->count());
    const QVariantList values = canvas.model.value().toMap().value(QStringLiteral("groupItems")).toList();
    FUZZ_EXPECT(values.size() == items->count());
    const QObjectList objects = items->objects();
    for (int row = 0; row < objects.size(); ++row) {
        auto *item = qobject_cast<CanvasItem *>(objects.at(row));
        FUZZ_EXPECT(item);
        FUZZ_EXPECT(item->parent() == items);
        FUZZ_EXPECT(!item->uuid().isNull());
        FUZZ_EXPECT(values.at(row).toMap().value(QStringLiteral("uuid")).toUuid() == item->uuid());
    }
    FUZZ_EXPECT(canvas.stack.index() >= -1 && canvas.stack.index() < canvas.stack.count());
}

// A move as a person makes it: one record, which undo and redo must restore exactly.
void move(Canvas &canvas, FuzzInput &command)
{
    CanvasItem *item = canvas.item(command.byte());
    if (!item)
        return;
    const QPointF target = item->position() + QPointF(1 + command.byte(), command.byte());
    const bool checkable = uniqueUuids(canvas);
    const QVariant before = canvas.model.value();
    const int index = canvas.stack.index();
    item->setPosition(target);
    // A change after undoing drops the entries that could have been redone.
    FUZZ_EXPECT(canvas.stack.count() == canvas.stack.index() + 1);
    if (!checkable || canvas.stack.index() != index + 1)
        return;
    const QVariant after = canvas.model.value();
    const int entries = canvas.stack.count();
    canvas.stack.undo();
    FUZZ_EXPECT(canvas.model.value() == before);
    canvas.stack.redo();
    FUZZ_EXPECT(canvas.model.value() == after);
    // Restoring records nothing.
    FUZZ_EXPECT(canvas.stack.count() == entries);
}

void drag(Canvas &canvas, FuzzInput &command)
{
    CanvasItem *item = canvas.item(command.byte());
    if (!item)
        return;
    const int entries = canvas.stack.count();
    item->positionMapper()->setCoalesce(true);
    for (int steps = command.byte() % 8; steps > 0; --steps)
        item->setPosition(item->position() + QPointF(command.byte(), -command.byte()));
    item->positionMapper()->setCoalesce(false);
    FUZZ_EXPECT(canvas.stack.count() <= entries + 1);
}

void step(Canvas &canvas, const QByteArray &piece)
{
    if (piece.isEmpty())
        return;
    if (piece.at(0) == '{' || piece.at(0) == '[' || piece.at(0) == ' ' || piece.at(0) == '\n') {
        const QJsonDocument document = FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(piece); });
        if (document.isObject())
            canvas.model.setValue(document.toVariant());
        else if (document.isArray())
            canvas.model.groupItemsMapper()->setValue(document.toVariant());
        return;
    }
    FuzzInput command(reinterpret_cast<const uint8_t *>(piece.constData()), size_t(piece.size()));
    switch (command.byte()) {
    case 'a':
        canvas.model.groupItemsMapper()->append(
            QVariantMap{{QStringLiteral("itemType"), CanvasItem::noteAppType},
                        {QStringLiteral("position"), QPointF(command.byte(), command.byte())}});
        break;
    case 'r':
        if (CanvasItem *item = canvas.item(command.byte()))
            canvas.model.groupItemsMapper()->removeItem(item->uuid());
        break;
    case 'm':
        move(canvas, command);
        break;
    case 'd':
        drag(canvas, command);
        break;
    case 'g':
        canvas.model.setShowGrid(!canvas.model.showGrid());
        break;
    case 'u':
        canvas.stack.undo();
        break;
    case 'o':
        canvas.stack.redo();
        break;
    case 't':
        if (CanvasItem *item = canvas.item(command.byte()))
            QMetaObject::invokeMethod(item, "onTypeChanged");
        break;
    default:
        break;
    }
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    {
        Canvas canvas;
        while (!input.atEnd()) {
            step(canvas, input.until('\0'));
            check(canvas);
        }
    }
    FuzzEnvironment::deleteLaterObjects();
    return 0;
}
