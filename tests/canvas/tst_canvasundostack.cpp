// The canvas undo stack on a real mapped tree, wired as the canvas wires it: records of the tree
// go to the stack, values the stack emits go back to the tree's root. Continuous edits merge into
// one entry per edited item and leaf, undo and redo restore exactly, and a change after undoing
// drops what could have been redone.

#include "CanvasUndoStack.h"
#include "MappedBoard.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A board with two cards and its stack; the cards are added before the stack listens.
struct History
{
    History()
    {
        board.cards->append(cardValue(QStringLiteral("a"), 1));
        board.cards->append(cardValue(QStringLiteral("b"), 2));
        QObject::connect(&board, &AbstractPropertyMapper::propertyChanged, &stack, &CanvasUndoStack::onPropertyChanged);
        QObject::connect(&stack, &CanvasUndoStack::newModelValue, &board, &AbstractPropertyMapper::setValue);
    }

    Card *a() const { return board.card(0); }
    Card *b() const { return board.card(1); }

    Board board;
    CanvasUndoStack stack;
};

// As the canvas view drags: coalesce on at the press, moves, coalesce off at the release.
void drag(Card *card, const QList<double> &moves)
{
    card->xMapper->setCoalesce(true);
    for (double x : moves)
        card->setX(x);
    card->xMapper->setCoalesce(false);
}

}

class TestCanvasUndoStack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingToUndoOrRedo();
    void dragIsOneEntry_data();
    void dragIsOneEntry();
    void itemsDraggedAtOnceKeepEntriesOfTheirOwn();
    void leavesOfOneItemEditedAtOnceKeepEntriesOfTheirOwn();
    void changeAfterUndoDropsTheRedoableEntries();
    void changeWithoutCoalesceIsClosedAtOnce();
    void appendAndRemoveUndoAndRedoWithTheSameUuid();
};

void TestCanvasUndoStack::nothingToUndoOrRedo()
{
    History history;
    QSignalSpy values(&history.stack, &CanvasUndoStack::newModelValue);
    history.stack.undo();
    history.stack.redo();
    QCOMPARE(values.count(), 0);
    QCOMPARE(history.stack.index(), -1);

    history.a()->setTitle(QStringLiteral("first"));
    QCOMPARE(history.stack.count(), 1);
    QCOMPARE(history.stack.index(), 0);
    history.stack.redo();
    QCOMPARE(values.count(), 0);

    history.stack.undo();
    QCOMPARE(history.a()->title(), QStringLiteral("a"));
    history.stack.undo();
    QCOMPARE(values.count(), 1);
    // Restoring recorded nothing.
    QCOMPARE(history.stack.count(), 1);
}

void TestCanvasUndoStack::dragIsOneEntry_data()
{
    QTest::addColumn<QList<double>>("moves");
    QTest::newRow("moves") << QList<double>{1.5, 3, 7};
    QTest::newRow("press and release only") << QList<double>{};
}

void TestCanvasUndoStack::dragIsOneEntry()
{
    QFETCH(QList<double>, moves);
    History history;
    drag(history.a(), moves);
    const double end = moves.isEmpty() ? 1.0 : moves.last();

    QCOMPARE(history.stack.count(), 1);
    QCOMPARE(history.a()->x(), end);
    history.stack.undo();
    QCOMPARE(history.a()->x(), 1.0);
    QCOMPARE(history.stack.index(), -1);
    history.stack.redo();
    QCOMPARE(history.a()->x(), end);

    // The entry closed at the release: the next drag is an entry of its own.
    drag(history.a(), {20});
    QCOMPARE(history.stack.count(), 2);
    history.stack.undo();
    QCOMPARE(history.a()->x(), end);
}

void TestCanvasUndoStack::itemsDraggedAtOnceKeepEntriesOfTheirOwn()
{
    // Two fingers, two cards: the records of both have the same shape.
    History history;
    history.a()->xMapper->setCoalesce(true);
    history.b()->xMapper->setCoalesce(true);
    for (int step = 1; step <= 3; ++step) {
        history.a()->setX(10 * step);
        history.b()->setX(100 * step);
    }
    history.b()->xMapper->setCoalesce(false);
    history.a()->xMapper->setCoalesce(false);

    QCOMPARE(history.stack.count(), 2);
    history.stack.undo();
    QCOMPARE(history.a()->x(), 30.0);
    QCOMPARE(history.b()->x(), 2.0);
    history.stack.undo();
    QCOMPARE(history.a()->x(), 1.0);
    QCOMPARE(history.b()->x(), 2.0);
    history.stack.redo();
    history.stack.redo();
    QCOMPARE(history.a()->x(), 30.0);
    QCOMPARE(history.b()->x(), 300.0);
}

void TestCanvasUndoStack::leavesOfOneItemEditedAtOnceKeepEntriesOfTheirOwn()
{
    // As a resize moves and sizes an item at once.
    History history;
    history.a()->titleMapper->setCoalesce(true);
    history.a()->xMapper->setCoalesce(true);
    history.a()->setTitle(QStringLiteral("wider"));
    history.a()->setX(5);
    history.a()->setTitle(QStringLiteral("widest"));
    history.a()->setX(6);
    history.a()->titleMapper->setCoalesce(false);
    history.a()->xMapper->setCoalesce(false);

    QCOMPARE(history.stack.count(), 2);
    history.stack.undo();
    history.stack.undo();
    QCOMPARE(history.a()->title(), QStringLiteral("a"));
    QCOMPARE(history.a()->x(), 1.0);
}

void TestCanvasUndoStack::changeAfterUndoDropsTheRedoableEntries()
{
    History history;
    history.a()->setX(10);
    history.a()->setX(20);
    history.a()->setX(30);
    history.stack.undo();
    history.stack.undo();
    QCOMPARE(history.a()->x(), 10.0);

    history.b()->setTitle(QStringLiteral("changed"));
    QCOMPARE(history.stack.count(), 2);
    QCOMPARE(history.stack.index(), 1);
    QSignalSpy values(&history.stack, &CanvasUndoStack::newModelValue);
    history.stack.redo();
    QCOMPARE(values.count(), 0);

    history.stack.undo();
    history.stack.undo();
    QCOMPARE(history.b()->title(), QStringLiteral("b"));
    QCOMPARE(history.a()->x(), 1.0);

    // After undoing everything, a drag starts the history afresh.
    drag(history.a(), {40});
    QCOMPARE(history.stack.count(), 1);
    history.stack.undo();
    QCOMPARE(history.a()->x(), 1.0);
}

void TestCanvasUndoStack::changeWithoutCoalesceIsClosedAtOnce()
{
    History history;
    history.a()->setX(5);
    history.a()->setX(6);
    QCOMPARE(history.stack.count(), 2);
    history.stack.undo();
    QCOMPARE(history.a()->x(), 5.0);
}

void TestCanvasUndoStack::appendAndRemoveUndoAndRedoWithTheSameUuid()
{
    History history;
    history.board.cards->append(cardValue(QStringLiteral("c"), 3));
    const QUuid added = history.board.card(2)->uuid();
    const QVariant afterAppend = history.board.value();

    history.stack.undo();
    QCOMPARE(history.board.count(), 2);
    history.stack.redo();
    QCOMPARE(history.board.count(), 3);
    QCOMPARE(history.board.card(2)->uuid(), added);
    QCOMPARE(history.board.value(), afterAppend);

    const QUuid removed = history.a()->uuid();
    history.board.cards->removeItem(removed);
    QCOMPARE(history.board.count(), 2);
    history.stack.undo();
    QCOMPARE(history.board.count(), 3);
    QCOMPARE(history.board.card(2)->uuid(), removed);
    QCOMPARE(history.board.card(2)->title(), QStringLiteral("a"));
    QCOMPARE(history.stack.count(), 2);
}

ORBICASTER_TEST_MAIN(TestCanvasUndoStack, QCoreApplication)

#include "tst_canvasundostack.moc"
