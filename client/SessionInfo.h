/*
 * Holds a live copy of the hub's session content that views can bind to: three list models for
 * display, and lists of shared pointers for code. Hub messages arrive through handleMessage and
 * user picks through the invokable methods, and an item's selected state ties the two together.
 * Setting updates starts or stops the flow of content, and the connect and disconnect slots resume
 * and suspend it without changing that setting.
 */
#pragma once

#include "AccessGroup.h"
#include "AccessItemInfo.h"
#include "OrbicasterPeerComponent.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSharedPointer>
#include <QUuid>
#include <QVariantList>

#include <QGenericListModel.h>

class QTimer;

namespace OCC {

// The laptop's picture of the hub canvas: the items the hub reports (notes and files among
// them), its groups, and the items the user selected here. While a screen wants live content
// (`updates`), the hub pushes changes when it can share the session, else it is polled.
class SessionInfo : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(QAbstractTableModel *notesListModel READ notesListModel NOTIFY notesListModelChanged)
    Q_PROPERTY(QAbstractTableModel *filesListModel READ filesListModel NOTIFY filesListModelChanged)
    Q_PROPERTY(QAbstractTableModel *groupsListModel READ groupsListModel NOTIFY groupsListModelChanged)
    Q_PROPERTY(bool updates READ updates WRITE setUpdates)

public:
    // The hub's change codes of a shared session ("sharingChange").
    enum TLSharing {
        // Values count up from 0 in this order and are compared with the integers the hub sends,
        // so a new entry placed in between would shift every code after it.
        ZKSharingBringViewToTop,
        ZKSharingWillMove,
        ZKSharingMoving,
        ZKSharingDidMove,
        ZKSharingWillScale,
        ZKSharingScaling,
        ZKSharingDidScale,
        ZKSharingWillResize,
        ZKSharingResizing,
        ZKSharingDidResize,
        ZKSharingWillZoom,
        ZKSharingZooming,
        ZKSharingDidZoom,
        ZKSharingWillScroll,
        ZKSharingScrolling,
        ZKSharingDidScroll,
        ZKSharingCanvasChanges,
        ZKSharingAddView,
        ZKSharingViewDidResize,
        // Value 19, the one change code for which applyChange takes the item out of the lists and
        // the selection.
        ZKSharingRemoveView,
        ZKSharingClearDocument,
        ZKSharingLoadWebView,
        ZKSharingLoadURL,
        ZKSharingLoadURLString,
        ZKSharingPlayMedia,
        ZKSharingAddDrawPath,
        ZKSharingRemoveDrawPath,
        ZKSharingAddPointToDrawPath,
        ZKSharingTextStyle,
        ZKSharingText,
        ZKSharingPDFPageChange,
        ZKSharingMessage,
        ZKSharingPinned,
        ZKSharingCanvasResized,
        ZKSharingSendToIndex,
        ZKSharingScrubberUpdate,
        ZKSharingHideDrawing,
        ZKSharingFullscreen,
        ZKSharingUndo,
        ZKSharingRedo,
        ZKSharingGroup,
        ZKSharingEndGroup,
        ZKSharingMoveSeq,
        ZKSharingScaleSeq,
        ZKSharingResizeSeq,
        ZKSharingZoomSeq,
        ZKSharingScrollSeq,
        ZKSharingBroadcastView,
        ZKSharingContentRotation,
        ZKSharingDidFinishDrawPath,
        ZKSharingDidCancelTouch,
        ZKSharingBackgroundColor,
        ZKSharingGroupBackgroundColor,
        ZKSharingGroupFontColor,
        ZKSharingControl,
        ZKSharingGroupHeader,
        ZKSharingPointer,
        // Set apart from the run, which ends at 56 with ZKSharingPointer.
        ZKSharingInvalidChange = 999
    };
    Q_ENUM(TLSharing)

    static constexpr int pollIntervalMs = 5000;
    // Name of the first entry in groups(), which is there whatever groups the hub reports.
    static const QString canvasGroupName;

    using ItemList = QList<QSharedPointer<AccessItemInfo>>;
    using GroupList = QList<QSharedPointer<AccessGroup>>;

    explicit SessionInfo(QObject *parent = nullptr);
    ~SessionInfo() override;

    QAbstractTableModel *notesListModel() const { return m_notesModel; }
    QAbstractTableModel *filesListModel() const { return m_filesModel; }
    QAbstractTableModel *groupsListModel() const { return m_groupsModel; }
    bool updates() const { return m_updates; }
    void setUpdates(bool updates);

    // These accessors return references to the live lists, which the next message or pick can
    // change; copy a list before doing anything that may alter it while looping.
    const ItemList &allItems() const { return m_allItems; }
    const ItemList &noteItems() const { return m_noteItems; }
    const ItemList &fileItems() const { return m_fileItems; }
    const ItemList &selection() const { return m_selection; }
    const GroupList &groups() const { return m_groups; }
    bool isPolling() const;

    Q_INVOKABLE void selectItem(QUuid itemUuid, bool exclusive);
    Q_INVOKABLE void deselectItem(QUuid itemUuid);
    Q_INVOKABLE void deselectAllItems();
    Q_INVOKABLE void editSelectedItem();
    Q_INVOKABLE bool isItemSelected(QUuid itemUuid) const;

Q_SIGNALS:
    void notesListModelChanged(QAbstractTableModel *value);
    void filesListModelChanged(QAbstractTableModel *value);
    void groupsListModelChanged(QAbstractTableModel *value);
    // Can also be emitted when nothing changed, as when deselecting an item that was not selected.
    void selectedItemsChanged();
    void editCurrentlySelectedItem(AccessItemInfo *item);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void handleConnect() override;
    void handleDisconnect() override;
    QVariantList selectedItemsUuids(QString className) const;
    QVariantList selectedFilesUuids() const;
    QVariantList getAllFilesUuids() const;

private:
    void startUpdates();
    void stopPolling();
    void sendPoll();
    void replaceItems(const QVariantList &reports);
    void applyChange(const QVariantMap &viewInfo, int code);
    void replaceGroups(QVariantList headers);
    QSharedPointer<AccessItemInfo> makeItem(const QVariantMap &info);
    void setItems(ItemList &stored, const ItemList &fresh, QObjectListModel *model);
    void removeFromSelection(const QUuid &uuid);
    void markSelected(const QUuid &uuid, bool selected);

    // The models are made once, in the constructor, with this object as parent. Their rows point
    // to objects kept alive by the matching list, so a list must not let go of an object its model
    // still shows.
    QGenericListModel<AccessItemInfo> *m_notesModel;
    QGenericListModel<AccessItemInfo> *m_filesModel;
    QGenericListModel<AccessGroup> *m_groupsModel;
    ItemList m_allItems;
    // In the order of picking. An entry keeps the object it was picked with, even after the hub
    // has described the item anew.
    ItemList m_selection;
    ItemList m_noteItems;
    ItemList m_fileItems;
    GroupList m_groups;
    // Says what the screen wants, not whether content is arriving: it stays true through a
    // disconnection.
    bool m_updates = false;
    // Null until a hub has to be polled for the first time.
    QTimer *m_pollTimer = nullptr;
};

}
