/*
 * Fills a group from one of the hub's maps and then lets setters change it, each signalling only
 * when the value differs. Entries missing from the map leave an empty name, invalid colours or a
 * null uuid.
 */
#include "AccessGroup.h"

#include <QQmlEngine>

namespace {

// An unreadable colour text stays an invalid colour rather than black.
QColor colorFromText(const QVariant &value)
{
    const QString text = value.toString();
    return text.isEmpty() ? QColor() : QColor(text);
}

}

AccessGroup::AccessGroup(const QVariantMap &info, QObject *parent)
    : QObject(parent)
    , m_name(info.value(QStringLiteral("groupName")).toString())
    , m_foregroundColor(colorFromText(info.value(QStringLiteral("groupForegroundColor"))))
    , m_backgroundColor(colorFromText(info.value(QStringLiteral("groupBackgroundColor"))))
    , m_uuid(QUuid::fromString(info.value(QStringLiteral("uuid")).toString()))
{
}

// m_self is weak because a strong pointer to itself would keep the object alive for good. The
// caller has to hold the result: when the last copy goes, the object is deleted, so it must live
// on the heap and have no other owner.
QSharedPointer<AccessGroup> AccessGroup::sharedPointer()
{
    QSharedPointer<AccessGroup> self = m_self.toStrongRef();
    if (!self) {
        // Wrapping this a second time would start a separate reference count and delete the object
        // twice; recording the first pointer in m_self lets later calls share its count.
        self = QSharedPointer<AccessGroup>(this);
        m_self = self;
        QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    }
    return self;
}

void AccessGroup::setName(const QString &value)
{
    if (m_name == value)
        return;
    m_name = value;
    Q_EMIT nameChanged(value);
}

void AccessGroup::setForegroundColor(const QColor &value)
{
    if (m_foregroundColor == value)
        return;
    m_foregroundColor = value;
    Q_EMIT foregroundColorChanged(value);
}

void AccessGroup::setBackgroundColor(const QColor &value)
{
    if (m_backgroundColor == value)
        return;
    m_backgroundColor = value;
    Q_EMIT backgroundColorChanged(value);
}

void AccessGroup::setUuid(const QUuid &value)
{
    if (m_uuid == value)
        return;
    m_uuid = value;
    Q_EMIT uuidChanged(value);
}
