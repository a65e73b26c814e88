// The property mapping tree: leaves that record changes of a property but never their own
// restores, containers that tag a child's record with their uuid, and lists whose records restore
// exactly one change while a list value restores a whole state. Values also go through JSON, as a
// stored canvas or a peer brings them.

#include "LogCapture.h"
#include "MappedBoard.h"
#include "PropertyContainer.h"
#include "PropertyContainerList.h"
#include "PropertyMapper.h"
#include "QObjectListModel.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointF>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

// One emission of propertyChanged, unpacked. recordAt fills it by position, so the fields must
// stay in the order of the signal's arguments; swapping the two values would turn undo into redo
// in the checks below.
struct Record
{
    QString name;
    QVariant prevValue;
    QVariant newValue;
    bool coalesce;
};

// Index counts emissions since the spy was created, from zero, and must be below spy.count(), as
// QSignalSpy::at() does no recovery for a missing entry.
Record recordAt(const QSignalSpy &spy, int index)
{
    const QList<QVariant> arguments = spy.at(index);
    return {arguments.at(0).toString(), arguments.at(1), arguments.at(2), arguments.at(3).toBool()};
}

// As a stored canvas or a peer hands a value back: through JSON, uuids as text.
QVariant throughJson(const QVariant &value)
{
    // QJsonDocument::fromVariant() takes a map or list at the top level and makes an empty
    // document of a bare number or text, so this is meant for whole records and states. Types
    // without a JSON form, such as QUuid, come back as text.
    return QJsonDocument::fromVariant(value).toVariant();
}

// Titles in row order, so a comparison checks the order of the cards as well as which ones are
// present.
QStringList titles(const Board &board)
{
    QStringList result;
    for (int row = 0; row < board.count(); ++row)
        result << board.card(row)->title();
    return result;
}

}

// Qt Test runs each private slot as a test, and a slot with a matching _data function once per
// row. The tests build their own objects, so none depends on another having run. As the class has
// Q_OBJECT in a source file, the .moc include at the end is needed to link.
class TestPropertyMapper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void leafRecordsChangesButNotRestores();
    void leafCoalesceSwitchRecordsEqualSides();
    void leafWithoutPropertyIsUnbound();
    void containerRecordNamesItsUuid();
    void containerIgnoresUnknownKeys();
    void appendAndRemoveRecordsRestoreExactly_data();
    void appendAndRemoveRecordsRestoreExactly();
    void itemRecordsRestoreThroughTheRoot_data();
    void itemRecordsRestoreThroughTheRoot();
    void listValueRestoresWholeState_data();
    void listValueRestoresWholeState();
    void badListValuesAreIgnored_data();
    void badListValuesAreIgnored();
    void itemsBelongToTheModelAndLeaveWithIt();
};

void TestPropertyMapper::leafRecordsChangesButNotRestores()
{
    Shape shape;
    // The leaf becomes a child of its target, so the shape deletes it and the test must not.
    auto *leaf = new PropertyMapper(&shape, QStringLiteral("position"));
    QCOMPARE(leaf->parent(), &shape);
    QCOMPARE(leaf->name(), QStringLiteral("position"));
    QSignalSpy records(leaf, &AbstractPropertyMapper::propertyChanged);
    QSignalSpy notified(&shape, &Shape::positionChanged);

    // The shape already sits at the origin, so this restore is no change and must not notify
    // bindings.
    leaf->setValue(QPointF(0, 0));
    QCOMPARE(notified.count(), 0);

    // Restoring writes the property (bindings see it) but records nothing.
    leaf->setValue(QPointF(3, 4));
    QCOMPARE(shape.position(), QPointF(3, 4));
    QCOMPARE(notified.count(), 1);
    QCOMPARE(records.count(), 0);

    // The next real change starts from the restored value.
    shape.setPosition(QPointF(5, 6));
    QCOMPARE(records.count(), 1);
    const Record record = recordAt(records, 0);
    QCOMPARE(record.name, QStringLiteral("position"));
    // The leaf has to remember a restored value even though it stays silent about it. If it merely
    // skipped the record, the previous side would still be (0, 0) here, and an undo would jump
    // past the restored state.
    QCOMPARE(record.prevValue, QVariant(QPointF(3, 4)));
    QCOMPARE(record.newValue, QVariant(QPointF(5, 6)));
    QCOMPARE(record.coalesce, false);

    // Still listening after a restore.
    leaf->setValue(QPointF(1, 1));
    shape.setPosition(QPointF(2, 2));
    QCOMPARE(records.count(), 2);
    QCOMPARE(recordAt(records, 1).prevValue, QVariant(QPointF(1, 1)));

    // A property without a change signal is still read and restored.
    PropertyMapper silent(&shape, QStringLiteral("silent"));
    silent.setValue(3);
    QCOMPARE(shape.silent(), 3);
    QCOMPARE(silent.value(), QVariant(3));
}

// Switching coalesce emits a record with the current value on both sides, so a run of changes can
// be opened and closed without altering state. The sequence gives (1, 2) to (1, 2) with true, (1,
// 2) to (7, 8) with true, then (7, 8) to (7, 8) with false.
void TestPropertyMapper::leafCoalesceSwitchRecordsEqualSides()
{
    Shape shape;
    shape.setPosition(QPointF(1, 2));
    // Being a child of the shape, a leaf on the stack must be declared after it: it is then
    // destroyed first and leaves the child list. In the opposite order the shape would delete a
    // stack object.
    PropertyMapper leaf(&shape, QStringLiteral("position"));
    QSignalSpy records(&leaf, &AbstractPropertyMapper::propertyChanged);

    leaf.setCoalesce(true);
    shape.setPosition(QPointF(7, 8));
    // Setting the switch to the state it already has emits nothing, which is why four calls give
    // three records.
    leaf.setCoalesce(true);
    leaf.setCoalesce(false);

    QCOMPARE(records.count(), 3);
    QCOMPARE(recordAt(records, 0).prevValue, QVariant(QPointF(1, 2)));
    QCOMPARE(recordAt(records, 0).newValue, QVariant(QPointF(1, 2)));
    QCOMPARE(recordAt(records, 0).coalesce, true);
    QCOMPARE(recordAt(records, 1).coalesce, true);
    QCOMPARE(recordAt(records, 2).prevValue, QVariant(QPointF(7, 8)));
    QCOMPARE(recordAt(records, 2).newValue, QVariant(QPointF(7, 8)));
    QCOMPARE(recordAt(records, 2).coalesce, false);
}

void TestPropertyMapper::leafWithoutPropertyIsUnbound()
{
    LogCapture log;
    Shape shape;
    PropertyMapper leaf(&shape, QStringLiteral("colour"));
    QVERIFY(log.contains(QStringLiteral("NetworkPropertyMapper could not find property: colour")));
    QVERIFY(!leaf.isBound());
    QCOMPARE(leaf.name(), QString());
    QVERIFY(!leaf.value().isValid());

    QSignalSpy records(&leaf, &AbstractPropertyMapper::propertyChanged);
    // QObject::setProperty() with an undeclared name would create a dynamic property. The invalid
    // variant read back below shows that an unbound leaf does not write at all.
    leaf.setValue(5);
    leaf.setCoalesce(true);
    QCOMPARE(shape.property("colour"), QVariant());
    QCOMPARE(records.count(), 0);

    PropertyMapper orphan(nullptr, QStringLiteral("position"));
    QVERIFY(!orphan.isBound());
    QCOMPARE(orphan.name(), QString());
    const QStringList lines = log.lines();
    // The log also holds the line about the missing colour property, so any line may match. Just
    // the start and end of the assertion text are compared, leaving what stands between them open.
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [](const QString &line) {
                             return line.startsWith(QStringLiteral("ASSERT: target != nullptr in "))
                                    && line.endsWith(
                                        QStringLiteral("NetworkPropertyMapper requires a non null target."));
                         }),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

void TestPropertyMapper::containerRecordNamesItsUuid()
{
    Card card(QStringLiteral("card"), nullptr);
    QSignalSpy records(&card, &AbstractPropertyMapper::propertyChanged);
    const QString uuidKey = QStringLiteral("uuid");

    QCOMPARE(card.value(), QVariant(QVariantMap{{QStringLiteral("title"), QString()},
                                                {QStringLiteral("x"), 0.0},
                                                {uuidKey, card.uuid()}}));

    // The record holds the changed child and the uuid but leaves out x. That makes it safe to
    // apply later, when other children have moved on.
    card.setTitle(QStringLiteral("notes"));
    QCOMPARE(records.count(), 1);
    Record record = recordAt(records, 0);
    QCOMPARE(record.name, QStringLiteral("card"));
    QCOMPARE(record.prevValue, QVariant(QVariantMap{{QStringLiteral("title"), QString()}, {uuidKey, card.uuid()}}));
    QCOMPARE(record.newValue,
             QVariant(QVariantMap{{QStringLiteral("title"), QStringLiteral("notes")}, {uuidKey, card.uuid()}}));

    // Each side touches only the changed child.
    card.setX(4);
    card.setValue(record.prevValue);
    QCOMPARE(card.title(), QString());
    QCOMPARE(card.x(), 4.0);
    // The two records come from setTitle and setX; the restore between them and this check added
    // none.
    QCOMPARE(records.count(), 2);

    // A new uuid is a change of the container like any other; both sides carry the current one.
    const QUuid earlier = card.uuid();
    const QUuid later = QUuid::createUuid();
    card.setUuid(later);
    record = recordAt(records, 2);
    // The changed child and the tag share the key "uuid", so the map has a single entry and the
    // current uuid fills it on both sides. The earlier uuid is therefore restored through its own
    // leaf below.
    QCOMPARE(record.prevValue, QVariant(QVariantMap{{uuidKey, later}}));
    card.uuidMapper()->setValue(earlier);
    QCOMPARE(card.uuid(), earlier);
    QCOMPARE(records.count(), 3);
}

void TestPropertyMapper::containerIgnoresUnknownKeys()
{
    Card card(QString(), nullptr);
    card.setTitle(QStringLiteral("kept"));
    const QVariant before = card.value();
    QSignalSpy records(&card, &AbstractPropertyMapper::propertyChanged);

    // An unknown key is skipped and children absent from the map keep their values. The next three
    // calls pass things that are not maps, which must not be read as a request to clear anything.
    card.setValue(QVariantMap{{QStringLiteral("y"), 1}});
    card.setValue(QVariantList{1, 2});
    card.setValue(QStringLiteral("title"));
    card.setValue(QVariant());
    QCOMPARE(card.value(), before);
    QCOMPARE(records.count(), 0);
}

void TestPropertyMapper::appendAndRemoveRecordsRestoreExactly_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("as recorded") << false;
    QTest::newRow("through JSON") << true;
}

// Takes one append and one removal through undo and redo, each starting from the record seen at
// the root. The first card is added before the spy exists, so record 0 is the second card's append
// and record 1 the first card's removal.
void TestPropertyMapper::appendAndRemoveRecordsRestoreExactly()
{
    QFETCH(bool, json);
    Board board;
    board.cards->append(cardValue(QStringLiteral("first"), 1));
    QSignalSpy records(&board, &AbstractPropertyMapper::propertyChanged);

    // Without a uuid of its own the item gets a fresh one, which the record carries.
    board.cards->append(cardValue(QStringLiteral("second"), 2));
    QCOMPARE(board.count(), 2);
    QCOMPARE(records.count(), 1);
    const QUuid added = board.card(1)->uuid();
    QVERIFY(!added.isNull());
    const QVariant afterAppend = board.value();
    Record record = recordAt(records, 0);
    QCOMPARE(record.name, QStringLiteral("board"));
    // The root's record nests the list's change under the list's name: "cards" holds a map with
    // "action" and "data".
    const QVariantMap appended = record.newValue.toMap().value(QStringLiteral("cards")).toMap();
    QCOMPARE(appended.value(QStringLiteral("action")).toString(), QStringLiteral("append"));
    // The data is the item's full value including the uuid it was just given. Redo can thus
    // rebuild the same item, and later records naming that uuid still find it.
    QCOMPARE(appended.value(QStringLiteral("data")), QVariant(board.card(1)->value()));

    const QVariant undoAppend = json ? throughJson(record.prevValue) : record.prevValue;
    const QVariant redoAppend = json ? throughJson(record.newValue) : record.newValue;
    board.setValue(undoAppend);
    QCOMPARE(titles(board), QStringList{QStringLiteral("first")});
    board.setValue(redoAppend);
    // Comparing whole values covers titles, positions, uuids and order at once, also after uuids
    // have passed through JSON as text.
    QCOMPARE(board.value(), afterAppend);
    QCOMPARE(board.card(1)->uuid(), added);

    // Removing the first item and undoing it brings it back (at the end: order is not history).
    const QUuid first = board.card(0)->uuid();
    // Taken before the removal, since row 0 shows another card afterwards.
    const QVariant firstValue = board.card(0)->value();
    board.cards->removeItem(first);
    QCOMPARE(records.count(), 2);
    record = recordAt(records, 1);
    QCOMPARE(titles(board), QStringList{QStringLiteral("second")});
    board.setValue(json ? throughJson(record.prevValue) : record.prevValue);
    // The rows go from first, second to second alone, then to second, first: a restored item is
    // appended, not put back in its old row.
    QCOMPARE(titles(board), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    QCOMPARE(board.card(1)->value(), firstValue);
    board.setValue(json ? throughJson(record.newValue) : record.newValue);
    QCOMPARE(titles(board), QStringList{QStringLiteral("second")});

    // Restores record nothing; an unknown uuid removes nothing and records nothing.
    board.cards->removeItem(QUuid::createUuid());
    board.cards->removeItem(QUuid());
    QCOMPARE(board.count(), 1);
    // Still the one append and the one removal; the four restores in between and the two failed
    // removals added nothing.
    QCOMPARE(records.count(), 2);
}

void TestPropertyMapper::itemRecordsRestoreThroughTheRoot_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("as recorded") << false;
    QTest::newRow("through JSON") << true;
}

// A change inside a card travels up through the list to the board, each level wrapping it.
// Restoring goes down the same path, where the uuid in the data picks the card.
void TestPropertyMapper::itemRecordsRestoreThroughTheRoot()
{
    QFETCH(bool, json);
    Board board;
    board.cards->append(cardValue(QStringLiteral("a"), 1));
    board.cards->append(cardValue(QStringLiteral("b"), 2));
    QSignalSpy records(&board, &AbstractPropertyMapper::propertyChanged);

    board.card(1)->setX(20);
    QCOMPARE(records.count(), 1);
    const Record record = recordAt(records, 0);
    const QVariantMap update = record.newValue.toMap().value(QStringLiteral("cards")).toMap();
    QCOMPARE(update.value(QStringLiteral("action")).toString(), QStringLiteral("update"));
    // An update carries the changed child and the item's uuid, not the whole item; the title is
    // absent.
    QCOMPARE(update.value(QStringLiteral("data")),
             QVariant(QVariantMap{{QStringLiteral("x"), 20.0}, {QStringLiteral("uuid"), board.card(1)->uuid()}}));
    QCOMPARE(record.newValue.toMap().value(QStringLiteral("uuid")), QVariant(board.uuid()));

    board.setValue(json ? throughJson(record.prevValue) : record.prevValue);
    // Card a has the same property as card b, so its unchanged x shows that the update went by
    // uuid and not to the first row.
    QCOMPARE(board.card(0)->x(), 1.0);
    QCOMPARE(board.card(1)->x(), 2.0);
    // An update must change the existing item and never add one.
    QCOMPARE(board.count(), 2);
    board.setValue(json ? throughJson(record.newValue) : record.newValue);
    QCOMPARE(board.card(1)->x(), 20.0);
    QCOMPARE(records.count(), 1);
}

void TestPropertyMapper::listValueRestoresWholeState_data()
{
    // The rows cover emptying, shrinking, a lone shared item updated in place, and growing from
    // nothing.
    QTest::addColumn<int>("itemsBefore");
    QTest::addColumn<int>("itemsRestored");
    QTest::newRow("3 -> 0") << 3 << 0;
    QTest::newRow("3 -> 1") << 3 << 1;
    QTest::newRow("3 -> 2") << 3 << 2;
    QTest::newRow("1 -> 1") << 1 << 1;
    QTest::newRow("0 -> 1") << 0 << 1;
    QTest::newRow("0 -> 2") << 0 << 2;
}

// A list value is a full state: items missing from it are dropped, shared ones updated and new
// ones built. For 3 -> 2, present 0 has the uuid of saved 0 and takes over its title and x,
// present 1 and 2 go, and saved 1 is added.
void TestPropertyMapper::listValueRestoresWholeState()
{
    QFETCH(int, itemsBefore);
    QFETCH(int, itemsRestored);

    // The state to restore: its own items, one of them also in the board below.
    Board saved;
    for (int i = 0; i < itemsRestored; ++i)
        saved.cards->append(cardValue(QStringLiteral("saved %1").arg(i), i));
    const QVariant state = saved.value();

    Board board;
    // With the same uuid on both roots, the comparison of whole values is about the cards.
    board.setUuid(saved.uuid());
    // saved.card(0) is read just when something was saved. The other items pass a null uuid, so
    // append gives them fresh ones that match nothing in the saved state.
    for (int i = 0; i < itemsBefore; ++i) {
        // The first item present is also the first one saved (as after undoing a later append).
        const QUuid uuid = i == 0 && itemsRestored > 0 ? saved.card(0)->uuid() : QUuid();
        board.cards->append(cardValue(QStringLiteral("present %1").arg(i), 10 + i, uuid));
    }
    QSignalSpy records(&board, &AbstractPropertyMapper::propertyChanged);

    board.setValue(state);
    QCOMPARE(board.value(), state);
    QCOMPARE(board.count(), itemsRestored);

    // The list value alone, and through JSON, does the same.
    board.setValue(QVariantMap{{QStringLiteral("cards"), QVariantList()}});
    QCOMPARE(board.count(), 0);
    // The board is empty at this point, so each item is rebuilt from its JSON form instead of
    // being updated.
    board.setValue(throughJson(state));
    QCOMPARE(board.value(), state);
    QCOMPARE(records.count(), 0);
}

void TestPropertyMapper::badListValuesAreIgnored_data()
{
    QTest::addColumn<QVariant>("value");
    // An empty warning means the row makes no check of the log.
    QTest::addColumn<QString>("warning");
    const QVariantMap noUuid = cardValue(QStringLiteral("x"), 1);
    QVariantMap badUuid = noUuid;
    badUuid.insert(QStringLiteral("uuid"), QStringLiteral("not a uuid"));
    // Builds a value in the shape of a recorded list change, so a row can spoil one part of it and
    // keep the rest well formed.
    auto change = [](const QString &action, const QVariant &data) {
        return QVariant(QVariantMap{{QStringLiteral("action"), action}, {QStringLiteral("data"), data}});
    };
    QTest::newRow("text") << QVariant(QStringLiteral("cards")) << QString();
    QTest::newRow("number") << QVariant(3) << QString();
    // The data is a usable item, so the action alone is the reason to ignore it.
    QTest::newRow("unknown action") << change(QStringLiteral("move"), noUuid) << QString();
    QTest::newRow("action without data")
        << QVariant(QVariantMap{{QStringLiteral("action"), QStringLiteral("append")}}) << QString();
    QTest::newRow("data not a map") << change(QStringLiteral("append"), QVariantList{noUuid}) << QString();
    // Append accepts an item with no uuid and makes one, but a uuid that is present and unreadable
    // is refused with a warning. Giving it a fresh uuid would add an item that later records from
    // its source could not name.
    QTest::newRow("append with unreadable uuid") << change(QStringLiteral("append"), badUuid)
        << QStringLiteral("cards: an item whose uuid \"not a uuid\" cannot be read is ignored");
    QTest::newRow("remove without uuid") << change(QStringLiteral("remove"), noUuid) << QString();
    QTest::newRow("remove of unknown uuid")
        << change(QStringLiteral("remove"), cardValue(QString(), 0, QUuid::createUuid()))
        << QString();
    QTest::newRow("update without uuid") << change(QStringLiteral("update"), noUuid) << QString();
}

void TestPropertyMapper::badListValuesAreIgnored()
{
    QFETCH(QVariant, value);
    QFETCH(QString, warning);
    LogCapture log;
    Board board;
    board.cards->append(cardValue(QStringLiteral("kept"), 1));
    const QVariant before = board.value();
    QSignalSpy records(&board, &AbstractPropertyMapper::propertyChanged);

    // The value reaches the list twice, directly and through the root under its name, since
    // restores can take either way.
    board.cards->setValue(value);
    board.setValue(QVariantMap{{QStringLiteral("cards"), value}});
    QCOMPARE(board.value(), before);
    QCOMPARE(records.count(), 0);
    if (!warning.isEmpty())
        QVERIFY2(log.contains(warning), qPrintable(log.lines().join(QLatin1Char('\n'))));

    // In a whole state, elements without a readable uuid are skipped and the rest is kept.
    const QVariantList state{value, board.card(0)->value()};
    board.cards->setValue(state);
    QCOMPARE(board.value(), before);
}

void TestPropertyMapper::itemsBelongToTheModelAndLeaveWithIt()
{
    // On the heap because the test deletes the board itself and then looks at what became of its
    // cards.
    auto *board = new Board;
    QObjectListModel *model = board->cards->model();
    board->cards->append(cardValue(QStringLiteral("appended"), 1));
    // QPointer turns null when the card is destroyed, so the checks below can tell a dropped card
    // from a deleted one without touching freed memory.
    QPointer<Card> appended = board->card(0);
    QCOMPARE(appended->parent(), model);

    Board other;
    other.cards->append(cardValue(QStringLiteral("a"), 1));
    other.cards->append(cardValue(QStringLiteral("b"), 2));
    // The appended card is not in the other board's state, so this drops it and builds a and b in
    // its place.
    board->cards->setValue(other.cards->value());
    QPointer<Card> rebuilt = board->card(0);
    QCOMPARE(rebuilt->parent(), model);

    // Dropped items no longer speak for the list, even before the event loop deletes them.
    QSignalSpy records(board, &AbstractPropertyMapper::propertyChanged);
    if (appended)
        appended->setX(99);
    board->cards->setValue(QVariantList());
    // The card has left the list but is still alive, as its deletion is deferred. Its change to x
    // must not reach the board, or an item no longer present would produce a record.
    QVERIFY(rebuilt);
    rebuilt->setX(99);
    QCOMPARE(records.count(), 0);
    // No event loop runs in this test, so deferred deletions have to be delivered by hand; they
    // are posted as DeferredDelete events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!appended);
    QVERIFY(!rebuilt);

    // Items still in the list go with the tree.
    board->cards->setValue(other.cards->value());
    // Row 1 was built from a list value and row 2 below comes from append, so both ways of
    // creating a card are checked for ownership.
    rebuilt = board->card(1);
    board->cards->append(cardValue(QStringLiteral("c"), 3));
    appended = board->card(2);
    // Cards still in the list are children of the model and die at once with the tree, without any
    // event being processed.
    delete board;
    QVERIFY(!rebuilt);
    QVERIFY(!appended);
}

ORBICASTER_TEST_MAIN(TestPropertyMapper, QCoreApplication)

#include "tst_propertymapper.moc"
