/*
 * Turns a canvas map into an object whose properties can be watched, turns it back into a map, and
 * hands out shared ownership of it. Construction and later updates run through the same setters,
 * which stay silent when a value is unchanged, so bindings hear only of real changes. The address
 * takes no part in either map direction; whoever holds the entry sets it. For ownership the entry
 * remembers its owners through a weak reference, so later calls join the existing count instead of
 * starting a second one.
 */
#include "CanvasAccessEntry.h"

#include "CloudCanvasMessages.h"

#include <QMetaType>
#include <QQmlEngine>

namespace {

QDateTime dateOf(const QVariant &value)
{
    // A date text that is not ISO 8601 converts to an invalid date-time.
    return value.toDateTime();
}

}

CanvasAccessEntry::CanvasAccessEntry(const QVariantMap &map, QObject *parent)
    : QObject(parent)
{
    updateFromMap(map);
}

void CanvasAccessEntry::registerMetaTypes()
{
    // A static local is initialised once, however often the constructors call this.
    static const bool registered = [] {
        qRegisterMetaType<QSharedPointer<CanvasAccessEntry>>("QSharedPointer<CanvasAccessEntry>");
        qRegisterMetaType<QList<QSharedPointer<CanvasAccessEntry>>>("QList<QSharedPointer<CanvasAccessEntry> >");
        return true;
    }();
    Q_UNUSED(registered)
}

void CanvasAccessEntry::setUuid(const QString &value)
{
    if (m_uuid == value)
        return;
    m_uuid = value;
    Q_EMIT uuidChanged(m_uuid);
}

void CanvasAccessEntry::setName(const QString &value)
{
    if (m_name == value)
        return;
    m_name = value;
    Q_EMIT nameChanged(m_name);
}

void CanvasAccessEntry::setEmail(const QString &value)
{
    if (m_email == value)
        return;
    m_email = value;
    Q_EMIT emailChanged(m_email);
}

void CanvasAccessEntry::setPath(const QString &value)
{
    if (m_path == value)
        return;
    m_path = value;
    Q_EMIT pathChanged(m_path);
}

void CanvasAccessEntry::setThumbnailPath(const QString &value)
{
    if (m_thumbnailPath == value)
        return;
    m_thumbnailPath = value;
    Q_EMIT thumbnailPathChanged(m_thumbnailPath);
}

void CanvasAccessEntry::setMembers(const QVariantList &value)
{
    if (m_members == value)
        return;
    m_members = value;
    Q_EMIT membersChanged(m_members);
}

void CanvasAccessEntry::setDateCreated(const QDateTime &value)
{
    // Date-times compare as instants: 12:00 UTC and 14:00 at +02:00 are equal, so the value
    // already stored keeps its own offset and no signal goes out.
    if (m_dateCreated == value)
        return;
    m_dateCreated = value;
    Q_EMIT dateCreatedChanged(m_dateCreated);
}

void CanvasAccessEntry::setDateLastUpdated(const QDateTime &value)
{
    if (m_dateLastUpdated == value)
        return;
    m_dateLastUpdated = value;
    Q_EMIT dateLastUpdatedChanged(m_dateLastUpdated);
}

void CanvasAccessEntry::updateFromMap(const QVariantMap &map)
{
    using namespace CloudCanvasMessages;
    // Each setter signals at once. A slot on uuidChanged therefore still reads the former name and
    // path; the entry is consistent only after the last of these lines.
    setUuid(map.value(identifierKey).toString());
    setName(map.value(nameKey).toString());
    setPath(map.value(pathKey).toString());
    setThumbnailPath(map.value(thumbnailPathKey).toString());
    setMembers(map.value(membersKey).toList());
    setDateCreated(dateOf(map.value(insertedAtKey)));
    setDateLastUpdated(dateOf(map.value(lastUpdatedKey)));
}

QVariantMap CanvasAccessEntry::toVariantMap() const
{
    using namespace CloudCanvasMessages;
    // The dates go in as date-times, not as text; updateFromMap reads either form.
    return {{identifierKey, m_uuid},
            {nameKey, m_name},
            {pathKey, m_path},
            {thumbnailPathKey, m_thumbnailPath},
            {membersKey, m_members},
            {insertedAtKey, m_dateCreated},
            {lastUpdatedKey, m_dateLastUpdated}};
}

QSharedPointer<CanvasAccessEntry> CanvasAccessEntry::sharedPointer()
{
    if (QSharedPointer<CanvasAccessEntry> held = m_self.toStrongRef())
        return held;
    // Its deletion is under way: a second count of references would delete it twice.
    if (m_shared)
        return {};
    // Never reset: an entry has one period of ownership, and a call after it gets an empty
    // pointer.
    m_shared = true;
    QSharedPointer<CanvasAccessEntry> first(this, &QObject::deleteLater);
    // Without this the QML engine may take a parentless object returned to it for its own and
    // collect it while shared pointers still count on it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    m_self = first;
    return first;
}
