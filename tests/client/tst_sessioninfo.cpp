// The laptop's picture of the hub canvas, driven by scripted hub messages the way they arrive on
// the data channel: full reports, changes by code, groups, the selection, and live updates by
// poll or push. What the component sends is caught at its sendMessage signal.

#include "AccessGroup.h"
#include "AccessItemInfo.h"
#include "OrbicasterClientManager.h"
#include "SessionInfo.h"
#include "SupportedFeatures.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Shared by note() and the filter handed to selectedItemsUuids(), so both sides of that match use
// the same text.
const QString noteClass = QStringLiteral("WBTextNotesView");

// Pads the number with zeros to twelve decimal digits, the length of a uuid's last block: 11 gives
// 00000000-0000-4000-8000-000000000011. Equal numbers give equal uuids, which is how a test
// describes the same item twice.
QString uuidText(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Relies on the fixed shape from uuidText(): fromString() answers a null uuid for text it cannot
// parse, and different items would then compare as equal.
QUuid uuidOf(int n)
{
    return QUuid::fromString(uuidText(n));
}

// An empty title falls back to "note" and the number, so only tests that look for a changed title
// need to pass one.
QVariantMap note(int n, const QString &title = QString())
{
    return {{QStringLiteral("className"), noteClass},
            {QStringLiteral("headerViewTitle"), title.isEmpty() ? QStringLiteral("note %1").arg(n) : title},
            {QStringLiteral("uuid"), uuidText(n)},
            {QStringLiteral("groupName"), QStringLiteral("Ideas")},
            {QStringLiteral("fieldString"), QStringLiteral("text of %1").arg(n)},
            {QStringLiteral("relativeFrame"), QStringLiteral("{{0.1, 0.2}, {0.3, 0.4}}")}};
}

QVariantMap file(int n)
{
    return {{QStringLiteral("className"), QStringLiteral("WBDocumentView")},
            {QStringLiteral("headerViewTitle"), QStringLiteral("file %1").arg(n)},
            {QStringLiteral("uuid"), uuidText(n)},
            {QStringLiteral("filePath"), QStringLiteral("/hub/files/%1.pdf").arg(n)}};
}

// Belongs to neither the note list nor the file list, so it shows up in allItems() alone.
QVariantMap webView(int n)
{
    return {{QStringLiteral("className"), QStringLiteral("WBWebView")}, {QStringLiteral("uuid"), uuidText(n)}};
}

QVariantMap fullReport(const QVariantList &items)
{
    return {{QStringLiteral("request"), QStringLiteral("sessionInfoResponse")}, {QStringLiteral("sessionInfo"), items}};
}

// The description may be partial or even empty; the removal tests pass a bare uuid or nothing at
// all.
QVariantMap change(const QVariantMap &viewInfo, int code)
{
    return {{QStringLiteral("request"), QStringLiteral("sessionSharingChange")},
            {QStringLiteral("viewInfo"), viewInfo},
            {QStringLiteral("sharingChange"), code}};
}

// Keeps the order of the items, so a comparison with uuidList() checks positions as well as
// membership.
QList<QUuid> uuids(const OCC::SessionInfo::ItemList &items)
{
    QList<QUuid> result;
    for (const auto &item : items)
        result.append(item->uuid());
    return result;
}

// Works only for a QObjectListModel whose objects are AccessItemInfo; both casts are used on that
// assumption.
QList<QUuid> modelUuids(QAbstractTableModel *model)
{
    QList<QUuid> result;
    auto *list = qobject_cast<QObjectListModel *>(model);
    for (QObject *object : list->objects())
        result.append(qobject_cast<AccessItemInfo *>(object)->uuid());
    return result;
}

QList<QUuid> uuidList(std::initializer_list<int> numbers)
{
    QList<QUuid> result;
    for (int n : numbers)
        result.append(uuidOf(n));
    return result;
}

// A value that does not convert becomes a null uuid instead of being dropped, so it still shows up
// as a difference in the comparison.
QList<QUuid> variantUuids(const QVariantList &list)
{
    QList<QUuid> result;
    for (const QVariant &v : list)
        result.append(v.toUuid());
    return result;
}

// Takes its argument by value, so sorting leaves the caller's list in its original order.
QList<QUuid> sorted(QList<QUuid> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Reads the message map from the first argument of each recorded signal. A message without a
// request gives an empty string, so the list stays as long as the number of signals.
QStringList requests(const QSignalSpy &spy)
{
    QStringList names;
    for (const QList<QVariant> &args : spy)
        names.append(args.at(0).toMap().value(QStringLiteral("request")).toString());
    return names;
}

}

// Each test function, and each data row, gets its own SessionInfo from init(). The supported
// features belong to a manager shared by the whole process, so they carry over from one test to
// the next unless they are set again.
class TestSessionInfo : public QObject
{
    Q_OBJECT

    std::unique_ptr<OCC::SessionInfo> m_info;

    OCC::SupportedFeatures *features() { return OrbicasterClientManager::instance()->supportedFeatures(); }

private Q_SLOTS:
    // Switches session sharing off before the component is made, because a test that ran earlier
    // may have left it on. Tests that want a pushing hub turn it on themselves before asking for
    // updates.
    void init()
    {
        features()->setSessionSharing(false);
        m_info = std::make_unique<OCC::SessionInfo>();
    }

    // Runs after a failed check too, so the old component is gone before the next init() touches
    // the shared features.
    void cleanup() { m_info.reset(); }

    void pollsWhileUpdatesAreWanted()
    {
        QSignalSpy sent(m_info.get(), &OCC::SessionInfo::sendMessage);
        m_info->setUpdates(true);
        // Asking a second time must not send a second request; the comparison below expects
        // exactly one. It runs before the event loop gets a turn, so the first request has to go
        // out within setUpdates() itself and not at the first timer tick.
        m_info->setUpdates(true);
        QCOMPARE(requests(sent), QStringList {QStringLiteral("getSessionInfo")});
        QVERIFY(m_info->isPolling());
        // The timer really asks again (and again, should this thread look late).
        QTRY_VERIFY_WITH_TIMEOUT(sent.count() >= 2, 3 * OCC::SessionInfo::pollIntervalMs);

        // From here on only messages caused by switching off are counted. No event loop runs
        // before the checks, so a poll cannot slip in between.
        sent.clear();
        m_info->setUpdates(false);
        QVERIFY(!m_info->isPolling());
        // The hub is told that updates are off even though it was being polled until now.
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toMap(), (QVariantMap {{QStringLiteral("request"), QStringLiteral("sessionSharingActive")},
                                                         {QStringLiteral("active"), false}}));

        sent.clear();
        // Restarting asks at once again, instead of waiting for a whole poll interval.
        m_info->setUpdates(true);
        QCOMPARE(requests(sent), QStringList {QStringLiteral("getSessionInfo")});
        QVERIFY(m_info->isPolling());
    }

    void pollingStopsWithTheSessionAndResumesWithTheNext()
    {
        QSignalSpy sent(m_info.get(), &OCC::SessionInfo::sendMessage);
        m_info->setUpdates(true);
        m_info->handleDisconnect();
        QVERIFY(!m_info->isPolling());
        // A lost connection stops the timer but not the wish for updates, and handleConnect()
        // below picks up from that wish.
        QVERIFY(m_info->updates());

        // The next hub shares its session: it is told instead of polled.
        features()->setSessionSharing(true);
        sent.clear();
        // The choice between polling and pushing is made again for each connection. The feature
        // was switched on after the disconnect, so this call must send sessionSharingActive where
        // the earlier setUpdates() had started polling.
        m_info->handleConnect();
        QVERIFY(!m_info->isPolling());
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toMap(), (QVariantMap {{QStringLiteral("request"), QStringLiteral("sessionSharingActive")},
                                                         {QStringLiteral("active"), true}}));

        // Nobody wants updates: a new session asks for nothing.
        m_info->setUpdates(false);
        // Drops whatever switching off has sent, so the zero below speaks for handleConnect()
        // alone.
        sent.clear();
        m_info->handleConnect();
        QCOMPARE(sent.count(), 0);
    }

    void sessionSharingHubPushes()
    {
        // Has to come before setUpdates(true): with the feature still off, as init() leaves it,
        // the same call would start polling.
        features()->setSessionSharing(true);
        QSignalSpy sent(m_info.get(), &OCC::SessionInfo::sendMessage);
        m_info->setUpdates(true);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toMap(), (QVariantMap {{QStringLiteral("request"), QStringLiteral("sessionSharingActive")},
                                                         {QStringLiteral("active"), true}}));
        QVERIFY(!m_info->isPolling());
    }

    void fullReportFillsListsAndModels()
    {
        m_info->handleMessage(fullReport({note(1), file(2), webView(3), note(4)}));
        // The web view, number 3, appears here but in neither of the lists or models checked
        // below.
        QCOMPARE(uuids(m_info->allItems()), uuidList({1, 2, 3, 4}));
        QCOMPARE(uuids(m_info->noteItems()), uuidList({1, 4}));
        QCOMPARE(uuids(m_info->fileItems()), uuidList({2}));
        QCOMPARE(modelUuids(m_info->notesListModel()), uuidList({1, 4}));
        QCOMPARE(modelUuids(m_info->filesListModel()), uuidList({2}));

        // Views read the items' properties as roles.
        QAbstractTableModel *notes = m_info->notesListModel();
        // The lookup gives -1 when no role has that name, which stops the test at the next line
        // and not with a misleading empty title.
        const int titleRole = notes->roleNames().key("headerViewTitle", -1);
        QVERIFY(titleRole >= 0);
        // Row 1 is the second note in the model, which is item 4 of the report, since the file and
        // the web view take no rows there.
        QCOMPARE(notes->data(notes->index(1, 0), titleRole).toString(), QStringLiteral("note 4"));
        const auto *first = m_info->noteItems().first().data();
        QCOMPARE(first->fieldString(), QStringLiteral("text of 1"));
        QCOMPARE(first->groupName(), QStringLiteral("Ideas"));
        QCOMPARE(first->relativeFrame(), QStringLiteral("{{0.1, 0.2}, {0.3, 0.4}}"));

        // A later report replaces everything; an empty one empties the lists.
        m_info->handleMessage(fullReport({file(5)}));
        QCOMPARE(uuids(m_info->allItems()), uuidList({5}));
        QCOMPARE(m_info->notesListModel()->rowCount(), 0);
        QCOMPARE(modelUuids(m_info->filesListModel()), uuidList({5}));
        // A message that carries sessionInfo is expected to act as a full report even under the
        // request name of a change. Text in place of the list counts as an empty list, so file 5
        // disappears.
        m_info->handleMessage({{QStringLiteral("request"), QStringLiteral("sessionSharingChange")},
                               {QStringLiteral("sessionInfo"), QStringLiteral("not a list")}});
        QVERIFY(m_info->allItems().isEmpty());
        QCOMPARE(m_info->filesListModel()->rowCount(), 0);
    }

    void selectionSurvivesAFullReport()
    {
        m_info->handleMessage(fullReport({note(1), file(2), note(3)}));
        // Created after the report, so the three signals counted below come from the three
        // selectItem() calls.
        QSignalSpy selectionChanged(m_info.get(), &OCC::SessionInfo::selectedItemsChanged);
        m_info->selectItem(uuidOf(3), false);
        m_info->selectItem(uuidOf(2), false);
        m_info->selectItem(uuidOf(99), false); // nothing has it: nothing selected, still announced
        QCOMPARE(selectionChanged.count(), 3);
        // The selection keeps the order of picking, 3 before 2, and not the order on the canvas.
        // The unknown uuid adds nothing.
        QCOMPARE(uuids(m_info->selection()), uuidList({3, 2}));

        // The same uuids arrive again as a new report, so the selected state has to be carried
        // over by uuid onto the items that now stand in the lists.
        m_info->handleMessage(fullReport({note(1), file(2), note(3)}));
        QVERIFY(m_info->allItems().at(2)->selected());
        QVERIFY(m_info->allItems().at(1)->selected());
        QVERIFY(!m_info->allItems().at(0)->selected());

        // Without a class name nothing is filtered out: the note and the file both come back,
        // still in the order of picking.
        QCOMPARE(variantUuids(m_info->selectedItemsUuids(QString())), uuidList({3, 2}));
        QCOMPARE(variantUuids(m_info->selectedItemsUuids(noteClass)), uuidList({3}));
        QCOMPARE(variantUuids(m_info->selectedFilesUuids()), uuidList({2}));
        QCOMPARE(variantUuids(m_info->getAllFilesUuids()), uuidList({2}));

        // Deselecting clears the look of the current object too, not only of the one picked.
        m_info->deselectItem(uuidOf(3));
        QVERIFY(!m_info->allItems().at(2)->selected());
        QVERIFY(!m_info->isItemSelected(uuidOf(3)));
        QCOMPARE(uuids(m_info->selection()), uuidList({2}));
        // The first (and only) entry goes as well.
        m_info->deselectItem(uuidOf(2));
        QVERIFY(m_info->selection().isEmpty());
        QVERIFY(!m_info->allItems().at(1)->selected());
    }

    void exclusiveSelectionAndEditing()
    {
        m_info->handleMessage(fullReport({note(1), note(2)}));
        QSignalSpy edit(m_info.get(), &OCC::SessionInfo::editCurrentlySelectedItem);
        // With nothing selected there is nothing to edit, so no signal may go out.
        m_info->editSelectedItem();
        QCOMPARE(edit.count(), 0);

        m_info->selectItem(uuidOf(1), false);
        // An exclusive pick replaces the selection, and the item it pushes out must lose its
        // selected flag as well.
        m_info->selectItem(uuidOf(2), true);
        QCOMPARE(uuids(m_info->selection()), uuidList({2}));
        QVERIFY(!m_info->allItems().at(0)->selected());
        // Selecting what is already selected changes nothing, exclusive or not.
        m_info->selectItem(uuidOf(2), true);
        QCOMPARE(uuids(m_info->selection()), uuidList({2}));

        m_info->editSelectedItem();
        QCOMPARE(edit.count(), 1);
        // The signal hands over the item object itself, not its uuid.
        QCOMPARE(qvariant_cast<AccessItemInfo *>(edit.at(0).at(0))->uuid(), uuidOf(2));

        // Adds a second item next to number 2, so that clearing has more than one entry to remove.
        m_info->selectItem(uuidOf(1), false);
        m_info->deselectAllItems();
        QVERIFY(m_info->selection().isEmpty());
        for (const auto &item : m_info->allItems())
            QVERIFY(!item->selected());
    }

    // Each row gives one change and the uuids expected afterwards in all items, notes and files.
    // Column names and types must match the QFETCH lines in changesByCode().
    void changesByCode_data()
    {
        QTest::addColumn<QVariantMap>("viewInfo");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<QUuid>>("all");
        QTest::addColumn<QList<QUuid>>("notes");
        QTest::addColumn<QList<QUuid>>("files");

        // Start: notes 1 and 3, file 2, web view 4.
        for (int code : {OCC::SessionInfo::ZKSharingMoving, OCC::SessionInfo::ZKSharingScaling,
                         OCC::SessionInfo::ZKSharingResizing, OCC::SessionInfo::ZKSharingZooming,
                         OCC::SessionInfo::ZKSharingScrolling}) {
            // Item 9 is unknown at the start, so handling one of these codes as an update would
            // add it and fail the row. The code in the row name tells the five rows apart.
            QTest::addRow("in progress %d ignored", code)
                << QVariantMap(note(9)) << code << uuidList({1, 2, 3, 4}) << uuidList({1, 3}) << uuidList({2});
        }
        QTest::newRow("new note added")
            << note(9) << int(OCC::SessionInfo::ZKSharingAddView) << uuidList({1, 2, 3, 4, 9}) << uuidList({1, 3, 9})
            << uuidList({2});
        // Uuids cannot show the new title; this row only proves that nothing is duplicated or
        // moved. The title is checked in updatedItemKeepsItsPlaceInTheLists().
        QTest::newRow("note updated in place") << note(1, QStringLiteral("renamed")) << int(OCC::SessionInfo::ZKSharingText)
                                               << uuidList({1, 2, 3, 4}) << uuidList({1, 3}) << uuidList({2});
        // The -1 is a mark for changesByCode(), which takes the code out of the message
        // altogether; it is never sent.
        QTest::newRow("missing code reads as an update")
            << note(8) << -1 << uuidList({1, 2, 3, 4, 8}) << uuidList({1, 3, 8}) << uuidList({2});
        // There is no class name to go by, so the item has to be found by uuid and leave the note
        // list along with the full one.
        QTest::newRow("removal by uuid alone")
            << QVariantMap {{QStringLiteral("uuid"), uuidText(1)}} << int(OCC::SessionInfo::ZKSharingRemoveView)
            << uuidList({2, 3, 4}) << uuidList({3}) << uuidList({2});
        // Item 2 is held as a file while the message calls it a note. It must still leave the
        // files, so removal cannot trust the class in the message.
        QTest::newRow("removal of a file described as a note")
            << note(2) << int(OCC::SessionInfo::ZKSharingRemoveView) << uuidList({1, 3, 4}) << uuidList({1, 3})
            << QList<QUuid>();
        QTest::newRow("removal of an unknown item") << note(7) << int(OCC::SessionInfo::ZKSharingRemoveView)
                                                    << uuidList({1, 2, 3, 4}) << uuidList({1, 3}) << uuidList({2});
        // Item 3 keeps its third place among all items but leaves the notes, because the new class
        // decides which lists it belongs to.
        QTest::newRow("note that became a web view")
            << webView(3) << int(OCC::SessionInfo::ZKSharingCanvasChanges) << uuidList({1, 2, 3, 4}) << uuidList({1})
            << uuidList({2});
        // The opposite move: item 4 was in no special list and now joins the files, behind file 2.
        QTest::newRow("web view that became a file")
            << file(4) << int(OCC::SessionInfo::ZKSharingLoadURL) << uuidList({1, 2, 3, 4}) << uuidList({1, 3})
            << uuidList({2, 4});
    }

    void changesByCode()
    {
        QFETCH(QVariantMap, viewInfo);
        QFETCH(int, code);
        QFETCH(QList<QUuid>, all);
        QFETCH(QList<QUuid>, notes);
        QFETCH(QList<QUuid>, files);

        // Same start for each row; the expected lists in changesByCode_data() are worked out from
        // it.
        m_info->handleMessage(fullReport({note(1), file(2), note(3), webView(4)}));
        QVariantMap message = change(viewInfo, code);
        if (code < 0)
            message.remove(QStringLiteral("sharingChange"));
        m_info->handleMessage(message);

        QCOMPARE(uuids(m_info->allItems()), all);
        // A model puts a changed item's new object last; the lists keep the hub's order.
        QCOMPARE(sorted(modelUuids(m_info->notesListModel())), sorted(notes));
        QCOMPARE(sorted(modelUuids(m_info->filesListModel())), sorted(files));
        // Unlike the models, the lists are compared unsorted, so an update that moved an item to
        // the end would fail here.
        QCOMPARE(uuids(m_info->noteItems()), notes);
        QCOMPARE(uuids(m_info->fileItems()), files);
    }

    void updatedItemKeepsItsPlaceInTheLists()
    {
        m_info->handleMessage(fullReport({note(1), note(2), note(3)}));
        // Changes the middle of three items, where both a move to the front and a move to the end
        // would show.
        m_info->handleMessage(change(note(2, QStringLiteral("new title")), OCC::SessionInfo::ZKSharingText));
        QCOMPARE(uuids(m_info->allItems()), uuidList({1, 2, 3}));
        QCOMPARE(m_info->allItems().at(1)->headerViewTitle(), QStringLiteral("new title"));
    }

    void removedItemLeavesTheSelection()
    {
        m_info->handleMessage(fullReport({note(1), file(2)}));
        m_info->selectItem(uuidOf(2), false);
        // Set up after the pick, so the single signal expected below is the one caused by the
        // removal.
        QSignalSpy selectionChanged(m_info.get(), &OCC::SessionInfo::selectedItemsChanged);
        m_info->handleMessage(change({{QStringLiteral("uuid"), uuidText(2)}}, OCC::SessionInfo::ZKSharingRemoveView));
        QCOMPARE(selectionChanged.count(), 1);
        QVERIFY(m_info->selectedFilesUuids().isEmpty());

        // An item changed by the hub while selected stays selected under its new description.
        m_info->selectItem(uuidOf(1), false);
        m_info->handleMessage(change(note(1, QStringLiteral("edited")), OCC::SessionInfo::ZKSharingText));
        // The update brings a new description for the same uuid, and the selected flag must follow
        // it.
        QVERIFY(m_info->noteItems().first()->selected());
    }

    void groups()
    {
        // The canvas group exists before the hub has sent anything.
        QCOMPARE(m_info->groups().size(), 1);
        QCOMPARE(m_info->groups().first()->name(), QStringLiteral("Canvas"));

        // The two headers cover a full and a sparse description: the first has a uuid, a readable
        // colour and an unreadable one, the second only a name.
        m_info->handleMessage({{QStringLiteral("request"), QStringLiteral("groupingUpdate")},
                               {QStringLiteral("headers"),
                                QVariantList {QVariantMap {{QStringLiteral("groupName"), QStringLiteral("<b>Ideas</b>")},
                                                           {QStringLiteral("uuid"), uuidText(11)},
                                                           {QStringLiteral("groupForegroundColor"), QStringLiteral("#ff0000")},
                                                           {QStringLiteral("groupBackgroundColor"), QStringLiteral("no colour")}},
                                              QVariantMap {{QStringLiteral("groupName"), QStringLiteral("Plans")}}}}});
        QAbstractTableModel *model = m_info->groupsListModel();
        // The two groups from the message plus the canvas, which stays first and has neither a
        // uuid nor a colour.
        QCOMPARE(model->rowCount(), 3);
        const auto &groups = m_info->groups();
        QCOMPARE(groups.at(0)->name(), QStringLiteral("Canvas"));
        QVERIFY(groups.at(0)->uuid().isNull());
        QVERIFY(!groups.at(0)->foregroundColor().isValid());
        // Names are kept exactly as sent, markup included.
        QCOMPARE(groups.at(1)->name(), QStringLiteral("<b>Ideas</b>"));
        QCOMPARE(groups.at(1)->uuid(), uuidOf(11));
        QCOMPARE(groups.at(1)->foregroundColor(), QColor(Qt::red));
        // Text that names no colour gives an invalid QColor, not a default such as black.
        QVERIFY(!groups.at(1)->backgroundColor().isValid());
        const int nameRole = model->roleNames().key("name", -1);
        QCOMPARE(model->data(model->index(2, 0), nameRole).toString(), QStringLiteral("Plans"));

        // An empty or missing list leaves the canvas alone.
        m_info->handleMessage({{QStringLiteral("request"), QStringLiteral("groupingUpdate")},
                               {QStringLiteral("headers"), QVariantList()}});
        // Each update replaces the groups of the one before, so the count falls from three back to
        // one.
        QCOMPARE(model->rowCount(), 1);
        m_info->handleMessage({{QStringLiteral("request"), QStringLiteral("groupingUpdate")}});
        QCOMPARE(m_info->groups().size(), 1);
        QCOMPARE(qobject_cast<QObjectListModel *>(model)->object(0)->property("name").toString(), QStringLiteral("Canvas"));
    }

    void itemsWithoutAReadableUuidCountAsOne()
    {
        QVariantMap broken = note(1);
        broken.insert(QStringLiteral("uuid"), QStringLiteral("not-a-uuid"));
        QVariantMap missing = file(2);
        missing.remove(QStringLiteral("uuid"));
        // One uuid is unreadable and the other absent; both read as the null uuid, and the report
        // still keeps both items.
        m_info->handleMessage(fullReport({broken, missing, note(3)}));
        QVERIFY(m_info->allItems().at(0)->uuid().isNull());
        QVERIFY(m_info->allItems().at(1)->uuid().isNull());

        // An empty description also reads as the null uuid, so this one removal takes out both
        // items that share it, the note and the file, and leaves note 3.
        m_info->handleMessage(change({}, OCC::SessionInfo::ZKSharingRemoveView));
        QCOMPARE(uuids(m_info->allItems()), uuidList({3}));
        QCOMPARE(uuids(m_info->noteItems()), uuidList({3}));
        QVERIFY(m_info->fileItems().isEmpty());
    }

    void unknownRequestsChangeNothing()
    {
        m_info->handleMessage(fullReport({note(1)}));
        QSignalSpy sent(m_info.get(), &OCC::SessionInfo::sendMessage);
        // Carries an empty sessionInfo list on purpose: if that key alone made a message a full
        // report, note 1 would be gone.
        m_info->handleMessage({{QStringLiteral("request"), QStringLiteral("somethingElse")},
                               {QStringLiteral("sessionInfo"), QVariantList()}});
        m_info->handleMessage({});
        QCOMPARE(uuids(m_info->allItems()), uuidList({1}));
        QCOMPARE(sent.count(), 0);
    }

    void itemsLiveWhileAListHoldsThem()
    {
        m_info->handleMessage(fullReport({note(1), note(2)}));
        // QPointer does not keep the object alive and turns null when it is deleted. Taking the
        // raw pointer leaves the test without a share in the item, so only the component's own
        // holders count.
        QPointer<AccessItemInfo> dropped = m_info->allItems().at(0).data();
        QPointer<AccessItemInfo> picked = m_info->allItems().at(1).data();
        m_info->selectItem(uuidOf(2), false);
        // Neither old item is on the canvas any more, but number 2 is still held by the selection.
        m_info->handleMessage(fullReport({note(3)}));
        // No event loop runs between the report and this check, so the item must be deleted within
        // handleMessage(); a deferred deletion would still show it alive.
        QVERIFY(dropped.isNull());
        QVERIFY(!picked.isNull());
        m_info->deselectAllItems();
        // The selection was the last holder, so emptying it has to delete the item right away.
        QVERIFY(picked.isNull());
    }
};

ORBICASTER_TEST_MAIN(TestSessionInfo, QGuiApplication)

#include "tst_sessioninfo.moc"
