#pragma once

// One item placed on the local canvas (a note, a sketch, ...): where it is, how big, its title
// and group, mapped for undo. The selection is not mapped: selecting is no change to undo. An
// item type may come with data of its own (itemData), a container made from the class the canvas
// registered for that type; a type from a stored canvas or a peer never picks another class.

#include "PropertyContainer.h"
#include "PropertyMapper.h"

#include <QHash>
#include <QPointF>
#include <QRectF>

class CanvasItem : public PropertyContainer
{
    Q_OBJECT
    Q_PROPERTY(QString headerViewTitle READ headerViewTitle WRITE setHeaderViewTitle NOTIFY headerViewTitleChanged)
    Q_PROPERTY(PropertyMapper *headerViewTitleMapper READ headerViewTitleMapper CONSTANT)
    Q_PROPERTY(float scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(PropertyMapper *scaleMapper READ scaleMapper CONSTANT)
    Q_PROPERTY(QString itemType READ itemType WRITE setItemType NOTIFY itemTypeChanged)
    Q_PROPERTY(PropertyMapper *itemTypeMapper READ itemTypeMapper CONSTANT)
    Q_PROPERTY(PropertyContainer *itemData READ itemData WRITE setItemData NOTIFY itemDataChanged)
    Q_PROPERTY(QPointF position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(PropertyMapper *positionMapper READ positionMapper CONSTANT)
    Q_PROPERTY(QRectF bounds READ bounds WRITE setBounds NOTIFY boundsChanged)
    Q_PROPERTY(PropertyMapper *boundsMapper READ boundsMapper CONSTANT)
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY groupNameChanged)
    Q_PROPERTY(PropertyMapper *groupNameMapper READ groupNameMapper CONSTANT)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    Q_INVOKABLE CanvasItem(const QString &name, QObject *parent);
    Q_INVOKABLE explicit CanvasItem(const QString &name);
    Q_INVOKABLE CanvasItem();

    // The item types the canvas knows, each with the class of its data, if it has any.
    static const QString noteAppType;
    static const QString sketchAppType;
    static QHash<QString, const QMetaObject *> itemTypes();
    // Adds an item type whose items get data of that class: a PropertyContainer subclass with the
    // invokable constructor (QString name, QObject *parent). False (and a failed assertion) for
    // any other class.
    static bool registerItemType(const QString &itemType, const QMetaObject *dataClass);

    QString headerViewTitle() const;
    void setHeaderViewTitle(const QString &headerViewTitle);
    PropertyMapper *headerViewTitleMapper() const;

    float scale() const;
    void setScale(float scale);
    PropertyMapper *scaleMapper() const;

    QString itemType() const;
    void setItemType(const QString &itemType);
    PropertyMapper *itemTypeMapper() const;

    PropertyContainer *itemData() const;
    void setItemData(PropertyContainer *itemData);

    QPointF position() const;
    void setPosition(const QPointF &position);
    PropertyMapper *positionMapper() const;

    QRectF bounds() const;
    void setBounds(const QRectF &bounds);
    PropertyMapper *boundsMapper() const;

    QString groupName() const;
    void setGroupName(const QString &groupName);
    PropertyMapper *groupNameMapper() const;

    bool selected() const;
    void setSelected(bool selected);

Q_SIGNALS:
    void headerViewTitleChanged(QString headerViewTitle);
    void scaleChanged(float scale);
    void itemTypeChanged(QString itemType);
    void itemDataChanged(PropertyContainer *itemData);
    void positionChanged(QPointF position);
    void boundsChanged(QRectF bounds);
    void groupNameChanged(QString groupName);
    void selectedChanged(bool selected);

public Q_SLOTS:
    // Makes the item's data for its type; nothing for a type without data or one the canvas does
    // not know.
    void onTypeChanged();

private:
    QString m_headerViewTitle;
    PropertyMapper *m_headerViewTitleMapper = nullptr;
    float m_scale = 0.0f;
    PropertyMapper *m_scaleMapper = nullptr;
    QString m_itemType;
    PropertyMapper *m_itemTypeMapper = nullptr;
    PropertyContainer *m_itemData = nullptr;
    QPointF m_position;
    PropertyMapper *m_positionMapper = nullptr;
    QRectF m_bounds;
    PropertyMapper *m_boundsMapper = nullptr;
    QString m_groupName;
    PropertyMapper *m_groupNameMapper = nullptr;
    bool m_selected = false;
};
