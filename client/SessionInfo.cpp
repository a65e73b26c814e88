/*
 * Keeps lists of the hub's items, notes, files and groups in step with incoming messages, and the
 * user's selection beside them. handleMessage takes either a full report, which rebuilds the item
 * lists, or a single change, which edits copies of them; both end in setItems, which updates the
 * list model first and the stored list second. Items are built anew from each report and matched
 * to the selection by uuid, not by pointer. While updates are wanted, startUpdates picks push or a
 * poll timer from the hub's announced features, so these have to be known before it runs.
 */
#include "SessionInfo.h"

#include "AccessGroup.h"
#include "AccessItemInfo.h"
#include "ApplicationLogging.h"
#include "OrbicasterClientManager.h"
#include "SupportedFeatures.h"

#include <QTimer>

namespace OCC {

namespace {

const QString requestKey = QStringLiteral("request");

// Compares by pointer and position, not by content: two items built from identical reports differ,
// and so do the same objects in another order.
template <typename T>
bool sameObjects(const QList<QSharedPointer<T>> &a, const QList<QSharedPointer<T>> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i))
            return false;
    }
    return true;
}

// Rows whose object stays keep their place; new objects go last, in list order.
template <typename T>
void syncModel(QObjectListModel *model, const QList<QSharedPointer<T>> &list)
{
    // The rows before any change. With rows [A, B] and a list [B, C], C is appended first, giving
    // [A, B, C], then A is removed, leaving [B, C]; B's row is never taken out.
    const QObjectList current = model->objects();
    QObjectList wanted;
    wanted.reserve(list.size());
    for (const QSharedPointer<T> &entry : list)
        wanted.append(entry.data());
    for (QObject *object : qAsConst(wanted)) {
        if (!current.contains(object))
            model->addObject(object);
    }
    // Runs from the last row up, so that a removal does not shift the rows still to be checked.
    for (int row = model->count() - 1; row >= 0; --row) {
        if (!wanted.contains(model->object(row)))
            model->removeObject(row);
    }
}

// Searches from the end, so of two entries with the same uuid the later one is found; -1 tells
// putItem to append.
int lastIndexOf(const SessionInfo::ItemList &list, const QUuid &uuid)
{
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i)->uuid() == uuid)
            return i;
    }
    return -1;
}

// A hub that reports an item again puts the new description in the old one's place.
void putItem(SessionInfo::ItemList &list, const QSharedPointer<AccessItemInfo> &item)
{
    const int index = lastIndexOf(list, item->uuid());
    if (index >= 0)
        list[index] = item;
    else
        list.append(item);
}

// Takes out every entry with this uuid, since a full report is stored as it comes and may list one
// twice.
bool removeItems(SessionInfo::ItemList &list, const QUuid &uuid)
{
    bool removed = false;
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i)->uuid() == uuid) {
            list.removeAt(i);
            removed = true;
        }
    }
    return removed;
}

}

const QString SessionInfo::canvasGroupName = QStringLiteral("Canvas");

SessionInfo::SessionInfo(QObject *parent)
    : OrbicasterPeerComponent(parent)
    , m_notesModel(new QGenericListModel<AccessItemInfo>(false, this))
    , m_filesModel(new QGenericListModel<AccessItemInfo>(false, this))
    , m_groupsModel(new QGenericListModel<AccessGroup>(false, this))
{
    qRegisterMetaType<AccessItemInfo *>("AccessItemInfo*");
    // Even an empty header list yields the canvas entry, so groups() has one element before any
    // message arrives.
    replaceGroups({});
}

SessionInfo::~SessionInfo()
{
    // The models hold the items without owning them: empty them before the lists free the items.
    m_notesModel->resetModel(QObjectList());
    m_filesModel->resetModel(QObjectList());
    m_groupsModel->resetModel(QObjectList());
    // The selection can hold objects that a newer report has already replaced in the other lists.
    m_selection.clear();
    m_noteItems.clear();
    m_fileItems.clear();
    m_allItems.clear();
    m_groups.clear();
}

bool SessionInfo::isPolling() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

void SessionInfo::setUpdates(bool updates)
{
    OCLOG_DEBUG("SessionInfo: Updates are now live={}", updates);
    if (m_updates == updates)
        return;
    // Stored before anything is sent, because handleConnect reads it to decide whether a new
    // session should go on receiving content.
    m_updates = updates;
    if (!updates) {
        stopPolling();
        Q_EMIT sendMessage({{requestKey, QStringLiteral("sessionSharingActive")}, {QStringLiteral("active"), false}});
        return;
    }
    startUpdates();
}

void SessionInfo::startUpdates()
{
    if (clientManager()->supportedFeatures()->sessionSharing()) {
        stopPolling();
        Q_EMIT sendMessage({{requestKey, QStringLiteral("sessionSharingActive")}, {QStringLiteral("active"), true}});
        return;
    }
    // Made on first use and then kept, so the timeout is connected once; connecting on every start
    // would send several polls per tick.
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(pollIntervalMs);
        connect(m_pollTimer, &QTimer::timeout, this, &SessionInfo::sendPoll);
    }
    // The timer's first tick only comes after 5000 ms, so the first poll is sent at once.
    sendPoll();
    OCLOG_DEBUG("SessionInfo: starting timer....");
    m_pollTimer->start();
}

void SessionInfo::stopPolling()
{
    if (m_pollTimer)
        m_pollTimer->stop();
}

void SessionInfo::sendPoll()
{
    Q_EMIT sendMessage({{requestKey, QStringLiteral("getSessionInfo")}});
}

void SessionInfo::handleConnect()
{
    // A screen that kept wanting live content across a reconnection gets it from the new
    // session, whose hub may push where the old one had to be polled.
    if (m_updates)
        startUpdates();
}

void SessionInfo::handleDisconnect()
{
    stopPolling();
}

void SessionInfo::handleMessage(QVariantMap msg)
{
    const QString request = msg.value(requestKey).toString();
    if (request == QLatin1String("sessionInfoResponse")) {
        replaceItems(msg.value(QStringLiteral("sessionInfo")).toList());
    } else if (request == QLatin1String("sessionSharingChange")) {
        // A sharing change may carry the full item list instead of one view; the change code is
        // then not looked at. Otherwise a missing code reads as 0, which applyChange handles as an
        // update.
        if (msg.contains(QStringLiteral("sessionInfo")))
            replaceItems(msg.value(QStringLiteral("sessionInfo")).toList());
        else
            applyChange(msg.value(QStringLiteral("viewInfo")).toMap(), msg.value(QStringLiteral("sharingChange")).toInt());
    } else if (request == QLatin1String("groupingUpdate")) {
        replaceGroups(msg.value(QStringLiteral("headers")).toList());
    }
}

QSharedPointer<AccessItemInfo> SessionInfo::makeItem(const QVariantMap &info)
{
    QSharedPointer<AccessItemInfo> item = (new AccessItemInfo(info, this))->sharedPointer();
    // An item the user had picked goes on looking selected when the hub reports it again as a new
    // object.
    item->setSelected(isItemSelected(item->uuid()));
    return item;
}

void SessionInfo::setItems(ItemList &stored, const ItemList &fresh, QObjectListModel *model)
{
    if (sameObjects(stored, fresh))
        return;
    if (model)
        syncModel(model, fresh);
    // Assigned only after the model has dropped the old rows: the model holds bare pointers, and
    // this line may release the last reference to their objects.
    stored = fresh;
}

void SessionInfo::replaceItems(const QVariantList &reports)
{
    ItemList all;
    ItemList notes;
    ItemList files;
    for (const QVariant &report : reports) {
        const QSharedPointer<AccessItemInfo> item = makeItem(report.toMap());
        if (item->isNote())
            notes.append(item);
        if (item->isFile())
            files.append(item);
        all.append(item);
    }
    // Replacing the full list first releases no note or file still on show, since m_noteItems and
    // m_fileItems hold them until their own models are synced.
    setItems(m_allItems, all, nullptr);
    setItems(m_noteItems, notes, m_notesModel);
    setItems(m_fileItems, files, m_filesModel);
}

void SessionInfo::applyChange(const QVariantMap &viewInfo, int code)
{
    // Codes 2, 5, 8, 11 and 14 return before an item is built. Any other code except removal
    // counts as a new description of the view, which is added or put in place of the old one.
    switch (code) {
    case ZKSharingMoving:
    case ZKSharingScaling:
    case ZKSharingResizing:
    case ZKSharingZooming:
    case ZKSharingScrolling:
        // Gestures in progress; the hub reports where they end.
        return;
    default:
        break;
    }
    const QSharedPointer<AccessItemInfo> item = makeItem(viewInfo);
    const QUuid uuid = item->uuid();
    // The edits go to copies because setItems compares old with new and needs the old objects
    // alive while the model drops their rows.
    ItemList notes = m_noteItems;
    ItemList files = m_fileItems;
    ItemList all = m_allItems;
    if (code == ZKSharingRemoveView) {
        // A removal names the item by its uuid; the rest of its description may be partial.
        removeItems(notes, uuid);
        removeItems(files, uuid);
        removeItems(all, uuid);
    } else {
        // An item that stopped being a note or a file leaves that list.
        if (item->isNote())
            putItem(notes, item);
        else
            removeItems(notes, uuid);
        if (item->isFile())
            putItem(files, item);
        else
            removeItems(files, uuid);
        putItem(all, item);
    }
    setItems(m_noteItems, notes, m_notesModel);
    setItems(m_fileItems, files, m_filesModel);
    setItems(m_allItems, all, nullptr);
    // Done last, so that a listener of selectedItemsChanged already finds the item gone from the
    // lists.
    if (code == ZKSharingRemoveView)
        removeFromSelection(uuid);
}

void SessionInfo::removeFromSelection(const QUuid &uuid)
{
    bool changed = false;
    for (int i = m_selection.size() - 1; i >= 0; --i) {
        if (m_selection.at(i)->uuid() == uuid) {
            m_selection.at(i)->setSelected(false);
            m_selection.removeAt(i);
            changed = true;
        }
    }
    if (changed)
        Q_EMIT selectedItemsChanged();
}

void SessionInfo::replaceGroups(QVariantList headers)
{
    // Two headers therefore give three groups, with the canvas at index 0.
    headers.prepend(QVariantMap {{QStringLiteral("groupName"), canvasGroupName}});
    GroupList groups;
    for (const QVariant &header : qAsConst(headers))
        groups.append((new AccessGroup(header.toMap(), this))->sharedPointer());
    if (sameObjects(m_groups, groups))
        return;
    syncModel(m_groupsModel, groups);
    m_groups = groups;
}

// Compares uuids, since the selected object and the newest reported one for the same item may be
// different instances.
bool SessionInfo::isItemSelected(QUuid itemUuid) const
{
    for (const QSharedPointer<AccessItemInfo> &entry : m_selection) {
        if (entry->uuid() == itemUuid)
            return true;
    }
    return false;
}

// Looks the item up in the newest full list; an unknown uuid selects nothing, yet the signal still
// goes out. An item already selected leaves the selection as it is, whatever exclusive says.
void SessionInfo::selectItem(QUuid itemUuid, bool exclusive)
{
    for (const QSharedPointer<AccessItemInfo> &entry : qAsConst(m_allItems)) {
        if (entry->uuid() != itemUuid)
            continue;
        if (!isItemSelected(itemUuid)) {
            if (exclusive) {
                // The entries dropped here must not go on looking selected.
                const ItemList dropped = m_selection;
                m_selection.clear();
                for (const QSharedPointer<AccessItemInfo> &old : dropped)
                    markSelected(old->uuid(), false);
            }
            entry->setSelected(true);
            m_selection.append(entry);
        }
        break;
    }
    Q_EMIT selectedItemsChanged();
}

void SessionInfo::deselectItem(QUuid itemUuid)
{
    for (int i = m_selection.size() - 1; i >= 0; --i) {
        if (m_selection.at(i)->uuid() == itemUuid) {
            m_selection.at(i)->setSelected(false);
            m_selection.removeAt(i);
        }
    }
    markSelected(itemUuid, false);
    Q_EMIT selectedItemsChanged();
}

void SessionInfo::deselectAllItems()
{
    for (const QSharedPointer<AccessItemInfo> &entry : qAsConst(m_allItems))
        entry->setSelected(false);
    // Repeated for the selection, whose objects may no longer be in m_allItems.
    for (const QSharedPointer<AccessItemInfo> &entry : qAsConst(m_selection))
        entry->setSelected(false);
    m_selection.clear();
    Q_EMIT selectedItemsChanged();
}

// The selection keeps the objects that were current when they were picked, while the lists hold
// the newest report: both must agree on what looks selected.
void SessionInfo::markSelected(const QUuid &uuid, bool selected)
{
    for (const QSharedPointer<AccessItemInfo> &entry : qAsConst(m_allItems)) {
        if (entry->uuid() == uuid)
            entry->setSelected(selected);
    }
}

// With several items selected the one picked first is edited; with none, nothing is emitted.
void SessionInfo::editSelectedItem()
{
    if (!m_selection.isEmpty())
        Q_EMIT editCurrentlySelectedItem(m_selection.first().data());
}

// An empty className matches every entry. The uuids come in the order the items were picked.
QVariantList SessionInfo::selectedItemsUuids(QString className) const
{
    QVariantList uuids;
    for (const QSharedPointer<AccessItemInfo> &entry : m_selection) {
        if (className.isEmpty() || entry->className() == className)
            uuids.append(QVariant::fromValue(entry->uuid()));
    }
    return uuids;
}

QVariantList SessionInfo::selectedFilesUuids() const
{
    QVariantList uuids;
    for (const QSharedPointer<AccessItemInfo> &entry : m_selection) {
        if (entry->isFile())
            uuids.append(QVariant::fromValue(entry->uuid()));
    }
    return uuids;
}

QVariantList SessionInfo::getAllFilesUuids() const
{
    QVariantList uuids;
    for (const QSharedPointer<AccessItemInfo> &entry : m_fileItems)
        uuids.append(QVariant::fromValue(entry->uuid()));
    return uuids;
}

}
