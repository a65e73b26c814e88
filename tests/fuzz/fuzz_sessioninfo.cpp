// The hub describes its canvas to the laptop over the data channel: full reports
// ("sessionInfoResponse", "sessionSharingChange" with "sessionInfo"), changes by code
// ("sessionSharingChange" with "viewInfo") and groups ("groupingUpdate"), which the session
// information turns into list models for QML while the user selects items here. The input is a
// script of such messages (JSON texts as the data channel carries them) and of the user's
// selection steps, separated by NUL bytes. Beyond not crashing (use after free shows up under
// AddressSanitizer when a model row outlives its item): the models show exactly the lists, notes
// and files are items of the full list, and what looks selected is selected.

#include "AccessGroup.h"
#include "AccessItemInfo.h"
#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "QObjectListModel.h"
#include "SessionInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

using OCC::SessionInfo;

template <typename T>
QSet<QObject *> objectsOf(const QList<QSharedPointer<T>> &list)
{
    QSet<QObject *> objects;
    for (const QSharedPointer<T> &entry : list)
        objects.insert(entry.data());
    return objects;
}

// Every row and role read as QML reads them: a row left behind by a freed item shows here.
QSet<QObject *> shownObjects(QAbstractItemModel *model)
{
    auto *list = qobject_cast<QObjectListModel *>(model);
    FUZZ_EXPECT(list);
    FUZZ_EXPECT(list->rowCount() == list->count());
    const QList<int> roles = model->roleNames().keys();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int role : roles)
            model->data(model->index(row, 0), role);
    }
    const QObjectList objects = list->objects();
    return QSet<QObject *>(objects.begin(), objects.end());
}

// The models against the lists, row by row; costly, so once per input.
void checkModels(SessionInfo &info)
{
    FUZZ_EXPECT(shownObjects(info.notesListModel()) == objectsOf(info.noteItems()));
    FUZZ_EXPECT(shownObjects(info.filesListModel()) == objectsOf(info.fileItems()));
    FUZZ_EXPECT(shownObjects(info.groupsListModel()) == objectsOf(info.groups()));
}

void check(SessionInfo &info)
{
    FUZZ_EXPECT(info.notesListModel()->rowCount() == info.noteItems().size());
    FUZZ_EXPECT(info.filesListModel()->rowCount() == info.fileItems().size());
    FUZZ_EXPECT(info.groupsListModel()->rowCount() == info.groups().size());
    FUZZ_EXPECT(!info.groups().isEmpty() && info.groups().first()->name() == SessionInfo::canvasGroupName);

    const QSet<QObject *> all = objectsOf(info.allItems());
    for (const QSharedPointer<AccessItemInfo> &item : info.noteItems())
        FUZZ_EXPECT(item->isNote() && all.contains(item.data()));
    for (const QSharedPointer<AccessItemInfo> &item : info.fileItems())
        FUZZ_EXPECT(item->isFile() && all.contains(item.data()));

    for (const QSharedPointer<AccessItemInfo> &item : info.selection())
        FUZZ_EXPECT(item->selected());
    QSet<QUuid> uuids;
    bool unique = true;
    for (const QSharedPointer<AccessItemInfo> &item : info.allItems()) {
        if (item->selected())
            FUZZ_EXPECT(info.isItemSelected(item->uuid()));
        if (uuids.contains(item->uuid()))
            unique = false;
        uuids.insert(item->uuid());
    }
    // Two reports of one uuid are the hub's mistake; with one each, the list agrees with the
    // selection both ways.
    if (unique) {
        for (const QSharedPointer<AccessItemInfo> &item : info.allItems())
            FUZZ_EXPECT(item->selected() == info.isItemSelected(item->uuid()));
    }
    FUZZ_EXPECT(info.getAllFilesUuids().size() == info.fileItems().size());
    FUZZ_EXPECT(info.selectedFilesUuids().size() <= info.selection().size());
}

QUuid pickUuid(const SessionInfo &info, uint8_t index)
{
    const SessionInfo::ItemList &items = info.allItems();
    if (items.isEmpty() || index >= 0xf0)
        return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(index, 12, 10, QLatin1Char('0')));
    return items.at(index % items.size())->uuid();
}

void step(SessionInfo &info, const QByteArray &piece)
{
    if (piece.isEmpty())
        return;
    if (piece.at(0) == '{' || piece.at(0) == ' ' || piece.at(0) == '\n') {
        // As the peer connection reads the data channel: a JSON object, or nothing.
        const QJsonDocument document = FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(piece); });
        if (document.isObject())
            info.handleMessage(document.object().toVariantMap());
        return;
    }
    FuzzInput command(reinterpret_cast<const uint8_t *>(piece.constData()), size_t(piece.size()));
    switch (command.byte()) {
    case 's': {
        const QUuid uuid = pickUuid(info, command.byte());
        info.selectItem(uuid, command.byte() & 1);
        break;
    }
    case 'd':
        info.deselectItem(pickUuid(info, command.byte()));
        break;
    case 'a':
        info.deselectAllItems();
        break;
    case 'e':
        info.editSelectedItem();
        break;
    case 'c':
        info.handleDisconnect();
        info.handleConnect();
        break;
    case 'q': {
        const QVariantList files = info.selectedFilesUuids();
        QString className;
        if (!info.allItems().isEmpty())
            className = info.allItems().at(command.byte() % info.allItems().size())->className();
        const QVariantList uuids = info.selectedItemsUuids(className);
        FUZZ_EXPECT(uuids.size() <= info.selection().size());
        break;
    }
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
        SessionInfo info;
        while (!input.atEnd()) {
            step(info, input.until('\0'));
            check(info);
        }
        checkModels(info);
    }
    FuzzEnvironment::deleteLaterObjects();
    return 0;
}
