/*
 * Keeps a list of property containers in an object model and turns its edits into change records
 * that can be played back. Local edits go through append, removeItem or an item's own record and
 * end in propertyChanged, whose two sides are opposite actions or two states of one item. A side
 * handed back through setValue goes to applyChange, which edits the model without emitting a
 * record itself. Items are matched by uuid rather than by row, so each record has to carry one.
 */
#include "PropertyContainerList.h"

#include "ApplicationLogging.h"
#include "PropertyContainer.h"
#include "PropertyValues.h"
#include "QObjectListModel.h"

const QString PropertyContainerList::actionKey = QStringLiteral("action");
const QString PropertyContainerList::dataKey = QStringLiteral("data");
const QString PropertyContainerList::appendAction = QStringLiteral("append");
const QString PropertyContainerList::removeAction = QStringLiteral("remove");
const QString PropertyContainerList::updateAction = QStringLiteral("update");

PropertyContainerList::PropertyContainerList(const QString &name, const QMetaObject *itemMetaObject,
                                             QObject *parent)
    : AbstractPropertyMapper(parent)
    , m_itemMetaObject(itemMetaObject)
    , m_name(name)
    , m_model(new QObjectListModel(itemMetaObject, true, this))
{
    // QML edits items through the model's roles; the items' leaves record those edits.
    m_model->setEditable(true);
}

QString PropertyContainerList::name() const
{
    return m_name;
}

QVariant PropertyContainerList::value() const
{
    QVariantList items;
    const QObjectList objects = m_model->objects();
    items.reserve(objects.size());
    for (QObject *object : objects) {
        if (auto *item = qobject_cast<PropertyContainer *>(object))
            items.append(item->value());
    }
    return items;
}

// Takes two shapes: a map is one change record to play back, a list is the whole content as
// value() returns it. Anything else leaves the model as it is.
void PropertyContainerList::setValue(QVariant value)
{
    if (PropertyValues::isMap(value))
        applyChange(value.toMap());
    else if (PropertyValues::isList(value))
        rebuild(value.toList());
}

QObjectListModel *PropertyContainerList::model() const
{
    return m_model;
}

void PropertyContainerList::append(const QVariant &value)
{
    if (!PropertyValues::isMap(value))
        return;
    PropertyContainer *item = createItem(value.toMap());
    if (!item)
        return;
    m_model->addObject(item);
    // Read back from the item instead of reusing the argument: if the caller gave no uuid, the
    // item made its own, and undo needs that one to find it. For an item with uuid U, the previous
    // side is {action: "remove", data: {uuid: U, ...}} and the new side is the same data under
    // "append".
    const QVariant itemValue = item->value();
    Q_EMIT propertyChanged(m_name, change(removeAction, itemValue), change(appendAction, itemValue), false);
}

void PropertyContainerList::removeItem(const QUuid &uuid)
{
    QVariant itemValue;
    // An unknown uuid ends here without a record, so no undo step arises for a removal that did
    // not happen.
    if (uuid.isNull() || !takeByUuid(uuid, &itemValue))
        return;
    Q_EMIT propertyChanged(m_name, change(appendAction, itemValue), change(removeAction, itemValue), false);
}

// The item's record already holds its uuid beside the changed child, which is how applyItemUpdate
// finds the item again. The name is dropped because createItem gives items an empty one.
void PropertyContainerList::onPropertyChanged(QString name, QVariant prevValue, QVariant newValue, bool coalesce)
{
    Q_UNUSED(name)
    Q_EMIT propertyChanged(m_name, change(updateAction, prevValue), change(updateAction, newValue), coalesce);
}

PropertyContainer *PropertyContainerList::createItem(const QVariantMap &value)
{
    // Items are found by uuid; one whose uuid cannot be read could never be found again.
    if (value.contains(QStringLiteral("uuid")) && PropertyValues::uuidOf(value).isNull()) {
        OCLOG_WARN("{}: an item whose uuid \"{}\" cannot be read is ignored", m_name,
                   value.value(QStringLiteral("uuid")).toString());
        return nullptr;
    }
    // Made by the model's owner for the model: whatever way an item arrives, it leaves with the
    // model or when the model lets it go.
    QObject *object = m_itemMetaObject->newInstance(Q_ARG(QString, QString()), Q_ARG(QObject *, m_model));
    auto *item = qobject_cast<PropertyContainer *>(object);
    if (!TL_ASSERT(item != nullptr, QStringLiteral("The items of a property list must be property containers "
                                                   "constructible from (QString, QObject*): %1")
                                        .arg(QString::fromLatin1(m_itemMetaObject->className())))) {
        delete object;
        return nullptr;
    }
    connect(item, &AbstractPropertyMapper::propertyChanged, this, &PropertyContainerList::onPropertyChanged);
    item->setValue(value);
    return item;
}

PropertyContainer *PropertyContainerList::itemByUuid(const QUuid &uuid) const
{
    const QObjectList objects = m_model->objects();
    for (QObject *object : objects) {
        auto *item = qobject_cast<PropertyContainer *>(object);
        if (item && item->uuid() == uuid)
            return item;
    }
    return nullptr;
}

bool PropertyContainerList::takeByUuid(const QUuid &uuid, QVariant *itemValue)
{
    const int row = m_model->objects().indexOf(itemByUuid(uuid));
    if (row < 0)
        return false;
    // The cast needs no check, since the row was found through itemByUuid, which returns only
    // property containers.
    auto *item = static_cast<PropertyContainer *>(m_model->object(row));
    if (itemValue)
        *itemValue = item->value();
    // The model deletes it later; until then it must not speak for the list.
    disconnect(item, nullptr, this, nullptr);
    m_model->removeObject(row);
    return true;
}

// Plays back one side of a record; an unknown action, or data that is not a map, changes nothing.
void PropertyContainerList::applyChange(const QVariantMap &change)
{
    const QString action = change.value(actionKey).toString();
    const QVariant data = change.value(dataKey);
    if (!PropertyValues::isMap(data))
        return;
    if (action == appendAction) {
        if (PropertyContainer *item = createItem(data.toMap()))
            m_model->addObject(item);
    } else if (action == removeAction) {
        const QUuid uuid = PropertyValues::uuidOf(data);
        if (!uuid.isNull())
            takeByUuid(uuid);
    } else if (action == updateAction) {
        applyItemUpdate(data.toMap());
    }
}

void PropertyContainerList::applyItemUpdate(const QVariantMap &itemValue)
{
    const QUuid uuid = PropertyValues::uuidOf(itemValue);
    if (uuid.isNull())
        return;
    if (PropertyContainer *item = itemByUuid(uuid)) {
        item->setValue(itemValue);
        return;
    }
    // The item is gone, so it is made anew under the recorded uuid. A record of one edit, such as
    // {uuid: U, title: "b"}, sets only those entries and the rest keep their initial values.
    if (PropertyContainer *item = createItem(itemValue))
        m_model->addObject(item);
}

void PropertyContainerList::rebuild(const QVariantList &items)
{
    QObjectList rebuilt;
    rebuilt.reserve(items.size());
    for (const QVariant &element : items) {
        // Stricter than append: an element without a readable uuid is skipped, not given a new
        // one.
        if (PropertyValues::uuidOf(element).isNull())
            continue;
        if (PropertyContainer *item = createItem(element.toMap()))
            rebuilt.append(item);
    }
    // The model deletes the items it drops later; until then they must not speak for the list.
    const QObjectList earlier = m_model->objects();
    for (QObject *item : earlier)
        disconnect(item, nullptr, this, nullptr);
    // Existing items are replaced even where a uuid recurs, so a pointer to an item must not be
    // kept across a rebuild.
    m_model->resetModel(rebuilt);
}

QVariantMap PropertyContainerList::change(const QString &action, const QVariant &data)
{
    return QVariantMap{{actionKey, action}, {dataKey, data}};
}
