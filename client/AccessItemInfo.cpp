/*
 * Builds a canvas item from a hub report's key-value map and tells bound QML when a value changes.
 * The constructor fills the fields without signals; later changes go through setters that compare,
 * store and then emit. Storing first means a handler that reads the getter already sees the new
 * value, and ignoring equal values keeps two-way bindings from looping.
 */
#include "AccessItemInfo.h"

#include <QQmlEngine>

const QString AccessItemInfo::noteClassName = QStringLiteral("WBTextNotesView");

// A missing key yields an empty string, and missing or malformed uuid text yields a null QUuid.
// The selected flag is not read from the map, so a new item starts unselected.
AccessItemInfo::AccessItemInfo(const QVariantMap &info, QObject *parent)
    : QObject(parent)
    , m_className(info.value(QStringLiteral("className")).toString())
    , m_headerViewTitle(info.value(QStringLiteral("headerViewTitle")).toString())
    , m_relativeFrame(info.value(QStringLiteral("relativeFrame")).toString())
    , m_filepath(info.value(QStringLiteral("filePath")).toString())
    , m_uuid(QUuid::fromString(info.value(QStringLiteral("uuid")).toString()))
    , m_groupName(info.value(QStringLiteral("groupName")).toString())
    , m_fieldString(info.value(QStringLiteral("fieldString")).toString())
{
}

QSharedPointer<AccessItemInfo> AccessItemInfo::sharedPointer()
{
    QSharedPointer<AccessItemInfo> self = m_self.toStrongRef();
    if (!self) {
        // Later calls find m_self set and share this reference count; a second QSharedPointer
        // built from the raw pointer would delete the object twice.
        self = QSharedPointer<AccessItemInfo>(this);
        m_self = self;
        QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    }
    return self;
}

void AccessItemInfo::setClassName(const QString &value)
{
    if (m_className == value)
        return;
    m_className = value;
    Q_EMIT classNameChanged(value);
}

void AccessItemInfo::setHeaderViewTitle(const QString &value)
{
    if (m_headerViewTitle == value)
        return;
    m_headerViewTitle = value;
    Q_EMIT headerViewTitleChanged(value);
}

void AccessItemInfo::setRelativeFrame(const QString &value)
{
    if (m_relativeFrame == value)
        return;
    m_relativeFrame = value;
    Q_EMIT relativeFrameChanged(value);
}

// This also decides isFile(), which is true for any non-empty path.
void AccessItemInfo::setFilepath(const QString &value)
{
    if (m_filepath == value)
        return;
    m_filepath = value;
    Q_EMIT filepathChanged(value);
}

void AccessItemInfo::setUuid(const QUuid &value)
{
    if (m_uuid == value)
        return;
    m_uuid = value;
    Q_EMIT uuidChanged(value);
}

void AccessItemInfo::setGroupName(const QString &value)
{
    if (m_groupName == value)
        return;
    m_groupName = value;
    Q_EMIT groupNameChanged(value);
}

void AccessItemInfo::setSelected(bool value)
{
    if (m_selected == value)
        return;
    m_selected = value;
    Q_EMIT selectedChanged(value);
}

void AccessItemInfo::setFieldString(const QString &value)
{
    if (m_fieldString == value)
        return;
    m_fieldString = value;
    Q_EMIT fieldStringChanged(value);
}
