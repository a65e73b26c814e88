#include "PropertyMapper.h"

#include "ApplicationLogging.h"

PropertyMapper::PropertyMapper(QObject *target, const QString &propertyName)
    : AbstractPropertyMapper(target)
    , m_target(target)
{
    if (!TL_ASSERT(target != nullptr, QStringLiteral("NetworkPropertyMapper requires a non null target.")))
        return;

    const int index = target->metaObject()->indexOfProperty(propertyName.toLatin1().constData());
    if (index < 0) {
        OCLOG_WARN("NetworkPropertyMapper could not find property: {}", propertyName);
        return;
    }
    m_property = target->metaObject()->property(index);
    m_notifySlot = metaObject()->method(metaObject()->indexOfSlot("onPropertyChanged()"));
    m_lastValue = m_property.read(target);
    connect(this, &PropertyMapper::coalesceChanged, this, &PropertyMapper::onPropertyChanged);
    if (m_property.hasNotifySignal())
        connect(target, m_property.notifySignal(), this, m_notifySlot);
}

QString PropertyMapper::name() const
{
    return isBound() ? QString::fromLatin1(m_property.name()) : QString();
}

QVariant PropertyMapper::value() const
{
    return isBound() ? m_property.read(m_target) : QVariant();
}

void PropertyMapper::setValue(QVariant value)
{
    if (!isBound()) {
        m_lastValue = value;
        return;
    }
    if (value == this->value())
        return;

    // Restoring is not a change of its own: the mapper does not hear this write, while every
    // other receiver of the notify signal (bindings) still does.
    if (m_property.hasNotifySignal())
        disconnect(m_target, m_property.notifySignal(), this, m_notifySlot);
    m_property.write(m_target, value);
    // What the property holds, not what it was given: a write converts (an int to a float, a
    // text to a uuid), and the next record must start from the stored value.
    m_lastValue = this->value();
    if (m_property.hasNotifySignal())
        connect(m_target, m_property.notifySignal(), this, m_notifySlot);
}

bool PropertyMapper::coalesce() const
{
    return m_coalesce;
}

void PropertyMapper::setCoalesce(bool coalesce)
{
    if (m_coalesce == coalesce)
        return;
    m_coalesce = coalesce;
    Q_EMIT coalesceChanged(coalesce);
}

bool PropertyMapper::isBound() const
{
    return m_target && m_property.isValid();
}

void PropertyMapper::onPropertyChanged()
{
    const QVariant current = value();
    const QVariant previous = m_lastValue;
    Q_EMIT propertyChanged(name(), previous, current, m_coalesce);
    m_lastValue = value();
}
