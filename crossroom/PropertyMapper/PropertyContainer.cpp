#include "PropertyContainer.h"

#include "PropertyValues.h"

PropertyContainer::PropertyContainer(const QString &name, QObject *parent)
    : AbstractPropertyMapper(parent)
    // Before the uuid leaf reads it: a new container is no change anyone could undo, and the
    // leaf's first record must start from the uuid the container really had.
    , m_uuid(QUuid::createUuid())
    , m_uuidMapper(new PropertyMapper(this, QStringLiteral("uuid")))
    , m_name(name)
{
    addMapper(m_uuidMapper);
}

PropertyContainer::PropertyContainer(const QString &name)
    : PropertyContainer(name, nullptr)
{
}

PropertyContainer::PropertyContainer()
    : PropertyContainer(QString(), nullptr)
{
}

QString PropertyContainer::name() const
{
    return m_name;
}

QVariant PropertyContainer::value() const
{
    QVariantMap map;
    for (auto child = m_children.cbegin(); child != m_children.cend(); ++child) {
        if (child.value())
            map.insert(child.key(), child.value()->value());
    }
    return map;
}

void PropertyContainer::setValue(QVariant value)
{
    if (!PropertyValues::isMap(value))
        return;
    const QVariantMap map = value.toMap();
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
        const QPointer<AbstractPropertyMapper> child = m_children.value(entry.key());
        if (child)
            child->setValue(entry.value());
    }
}

QUuid PropertyContainer::uuid() const
{
    return m_uuid;
}

void PropertyContainer::setUuid(const QUuid &uuid)
{
    if (m_uuid == uuid)
        return;
    m_uuid = uuid;
    Q_EMIT uuidChanged(uuid);
}

PropertyMapper *PropertyContainer::uuidMapper() const
{
    return m_uuidMapper;
}

void PropertyContainer::addMapper(AbstractPropertyMapper *child)
{
    if (!child)
        return;
    const QString childName = child->name();
    const QPointer<AbstractPropertyMapper> earlier = m_children.value(childName);
    if (earlier && earlier != child)
        disconnect(earlier, &AbstractPropertyMapper::propertyChanged, this, &PropertyContainer::onPropertyChanged);
    m_children.insert(childName, child);
    connect(child, &AbstractPropertyMapper::propertyChanged, this, &PropertyContainer::onPropertyChanged,
            Qt::UniqueConnection);
}

void PropertyContainer::onPropertyChanged(QString name, QVariant prevValue, QVariant newValue, bool coalesce)
{
    QVariantMap previous{{name, prevValue}};
    QVariantMap current{{name, newValue}};
    // After the child's entry: for the uuid leaf's own record both sides name the container as it
    // is now.
    previous.insert(QStringLiteral("uuid"), m_uuid);
    current.insert(QStringLiteral("uuid"), m_uuid);
    Q_EMIT propertyChanged(m_name, previous, current, coalesce);
}
