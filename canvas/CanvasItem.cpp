/*
 * Holds one canvas item's properties and the registry that decides which data class an item type
 * gets. Setters store a value and signal only when it differs, and the mappers added in the
 * constructor put six of the properties into the mapped tree. The registry is shared by all items:
 * registerItemType checks a class before entering it, and onTypeChanged later relies on that check
 * when it creates the data object. A data class must therefore be registered before onTypeChanged
 * runs for an item of that type.
 */
#include "CanvasItem.h"

#include "ApplicationLogging.h"

// Items carry this text as their type, so changing it would make already stored items of the old
// name unknown to onTypeChanged.
const QString CanvasItem::noteAppType = QStringLiteral("NoteApp");
const QString CanvasItem::sketchAppType = QStringLiteral("SketchApp");

namespace {

// Returned by reference so that registerItemType can add to the one shared table. A null class
// means the type is known but has no data, which differs from a type that is absent.
QHash<QString, const QMetaObject *> &registeredItemTypes()
{
    // Notes and sketches keep their content elsewhere: they have no data class.
    static QHash<QString, const QMetaObject *> types{{CanvasItem::noteAppType, nullptr},
                                                     {CanvasItem::sketchAppType, nullptr}};
    return types;
}

}

CanvasItem::CanvasItem(const QString &name, QObject *parent)
    : PropertyContainer(name, parent)
    , m_headerViewTitleMapper(new PropertyMapper(this, QStringLiteral("headerViewTitle")))
    , m_scaleMapper(new PropertyMapper(this, QStringLiteral("scale")))
    , m_itemTypeMapper(new PropertyMapper(this, QStringLiteral("itemType")))
    , m_positionMapper(new PropertyMapper(this, QStringLiteral("position")))
    , m_boundsMapper(new PropertyMapper(this, QStringLiteral("bounds")))
    , m_groupNameMapper(new PropertyMapper(this, QStringLiteral("groupName")))
{
    // Only what is added here belongs to the item's tree from the start; the type's data joins
    // later, in onTypeChanged.
    addMapper(m_headerViewTitleMapper);
    addMapper(m_scaleMapper);
    addMapper(m_itemTypeMapper);
    addMapper(m_boundsMapper);
    addMapper(m_positionMapper);
    addMapper(m_groupNameMapper);
}

CanvasItem::CanvasItem(const QString &name)
    : CanvasItem(name, nullptr)
{
}

CanvasItem::CanvasItem()
    : CanvasItem(QString(), nullptr)
{
}

QHash<QString, const QMetaObject *> CanvasItem::itemTypes()
{
    // Callers get a copy, so altering it leaves the registry as it was.
    return registeredItemTypes();
}

bool CanvasItem::registerItemType(const QString &itemType, const QMetaObject *dataClass)
{
    if (!TL_ASSERT(!itemType.isEmpty(), QStringLiteral("A canvas item type needs a name.")))
        return false;
    // A null class skips the checks and registers a type without data.
    if (dataClass) {
        // For a class named Chart this looks for Chart(QString,QObject*), the constructor
        // onTypeChanged calls. Qt finds only constructors marked invokable, so a missing mark is
        // caught here and not when an item arrives.
        const QByteArray constructor =
            QMetaObject::normalizedSignature(QByteArray(dataClass->className()) + "(QString,QObject*)");
        const bool usable = dataClass->inherits(&PropertyContainer::staticMetaObject)
                            && dataClass->indexOfConstructor(constructor.constData()) >= 0;
        if (!TL_ASSERT(usable, QStringLiteral("The data of canvas item type %1 must be a property container "
                                              "constructible from (QString, QObject*), not %2")
                                   .arg(itemType, QString::fromLatin1(dataClass->className()))))
            return false;
    }
    // Registering a type again replaces its class. Data that items already hold is untouched until
    // onTypeChanged runs for them.
    registeredItemTypes().insert(itemType, dataClass);
    return true;
}

QString CanvasItem::headerViewTitle() const
{
    return m_headerViewTitle;
}

void CanvasItem::setHeaderViewTitle(const QString &headerViewTitle)
{
    if (m_headerViewTitle == headerViewTitle)
        return;
    m_headerViewTitle = headerViewTitle;
    Q_EMIT headerViewTitleChanged(headerViewTitle);
}

PropertyMapper *CanvasItem::headerViewTitleMapper() const
{
    return m_headerViewTitleMapper;
}

float CanvasItem::scale() const
{
    return m_scale;
}

void CanvasItem::setScale(float scale)
{
    if (m_scale == scale)
        return;
    m_scale = scale;
    Q_EMIT scaleChanged(scale);
}

PropertyMapper *CanvasItem::scaleMapper() const
{
    return m_scaleMapper;
}

QString CanvasItem::itemType() const
{
    return m_itemType;
}

void CanvasItem::setItemType(const QString &itemType)
{
    if (m_itemType == itemType)
        return;
    // Only the name changes here; itemData can still belong to the previous type when the signal
    // goes out, until onTypeChanged has run.
    m_itemType = itemType;
    Q_EMIT itemTypeChanged(itemType);
}

PropertyMapper *CanvasItem::itemTypeMapper() const
{
    return m_itemTypeMapper;
}

PropertyContainer *CanvasItem::itemData() const
{
    return m_itemData;
}

void CanvasItem::setItemData(PropertyContainer *itemData)
{
    if (m_itemData == itemData)
        return;
    // Swaps the pointer and nothing more: the former data is not deleted and the new data is not
    // added to the tree. onTypeChanged does both around this call.
    m_itemData = itemData;
    Q_EMIT itemDataChanged(itemData);
}

QPointF CanvasItem::position() const
{
    return m_position;
}

void CanvasItem::setPosition(const QPointF &position)
{
    // QPointF compares with a small tolerance, so a shift within rounding error is dropped without
    // a signal.
    if (m_position == position)
        return;
    m_position = position;
    Q_EMIT positionChanged(position);
}

PropertyMapper *CanvasItem::positionMapper() const
{
    return m_positionMapper;
}

QRectF CanvasItem::bounds() const
{
    return m_bounds;
}

void CanvasItem::setBounds(const QRectF &bounds)
{
    if (m_bounds == bounds)
        return;
    m_bounds = bounds;
    Q_EMIT boundsChanged(bounds);
}

PropertyMapper *CanvasItem::boundsMapper() const
{
    return m_boundsMapper;
}

QString CanvasItem::groupName() const
{
    return m_groupName;
}

void CanvasItem::setGroupName(const QString &groupName)
{
    if (m_groupName == groupName)
        return;
    m_groupName = groupName;
    Q_EMIT groupNameChanged(groupName);
}

PropertyMapper *CanvasItem::groupNameMapper() const
{
    return m_groupNameMapper;
}

bool CanvasItem::selected() const
{
    return m_selected;
}

void CanvasItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    Q_EMIT selectedChanged(selected);
}

void CanvasItem::onTypeChanged()
{
    if (m_itemType.isEmpty())
        return;
    // The type comes with the item's value, from a stored canvas or a peer: it names an entry of
    // the canvas's own list, never a class to look up.
    const QHash<QString, const QMetaObject *> &types = registeredItemTypes();
    const auto found = types.constFind(m_itemType);
    if (found == types.cend()) {
        OCLOG_WARN("Canvas item {}: unknown item type \"{}\", no item data made", uuid().toString(), m_itemType);
        return;
    }
    const QMetaObject *dataClass = found.value();
    // Data of exactly the right class is kept, so a repeated call for the same type does not throw
    // away its contents.
    if (!dataClass || (m_itemData && m_itemData->metaObject() == dataClass))
        return;

    // The item is passed as parent, so the data is destroyed with it. newInstance returns null
    // when no constructor matches.
    QObject *object = dataClass->newInstance(Q_ARG(QString, QString()), Q_ARG(QObject *, this));
    auto *data = qobject_cast<PropertyContainer *>(object);
    if (!TL_ASSERT(data != nullptr, QStringLiteral("Could not make the data of canvas item type %1").arg(m_itemType))) {
        delete object;
        return;
    }
    // Remembered before setItemData overwrites the member, as this is the last pointer to the old
    // data.
    PropertyContainer *earlier = m_itemData;
    setItemData(data);
    // Under its own (empty) name, in place of the data of an earlier type.
    addMapper(data);
    // Deletion waits for the event loop, so code still running in response to the change does not
    // lose the old object under its feet.
    if (earlier)
        earlier->deleteLater();
}
