/*
 * Records changes as entries with a value before and a value after, and steps through them by
 * emitting the value to restore. The index names the last applied entry, and -1 means that all are
 * undone or none exist. Records marked coalesce leave their entry open, so later records of the
 * same name, container and shape extend it instead of adding another. The open list only borrows
 * pointers to entries that the main list owns.
 */
#include "CanvasUndoStack.h"

#include <QMetaType>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

namespace {

bool isMap(const QVariant &value)
{
    return value.userType() == QMetaType::QVariantMap || value.userType() == QMetaType::QVariantHash;
}

bool isList(const QVariant &value)
{
    return value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList;
}

}

CanvasUndoStack::CanvasUndoStack(QObject *parent)
    : QObject(parent)
{
}

CanvasUndoStack::~CanvasUndoStack() = default;

int CanvasUndoStack::count() const
{
    return int(m_entries.size());
}

int CanvasUndoStack::index() const
{
    return m_index;
}

void CanvasUndoStack::undo()
{
    if (m_index < 0)
        return;
    // With three entries and index 2, this emits entry 2's earlier value and leaves index 1. The
    // index moves before the signal, so receivers already see the new position.
    const QVariant value = m_entries.at(size_t(m_index))->prevValue;
    --m_index;
    Q_EMIT newModelValue(value);
}

void CanvasUndoStack::redo()
{
    if (m_index >= count() - 1)
        return;
    ++m_index;
    Q_EMIT newModelValue(m_entries.at(size_t(m_index))->newValue);
}

void CanvasUndoStack::onPropertyChanged(QString name, QVariant prevValue, QVariant newValue, bool coalesce)
{
    // A new record ends the chance to redo. This runs before the search so that an undone entry
    // cannot be extended.
    truncateAfter(m_index);

    const QVariant path = containerPath(newValue);
    for (int i = 0; i < m_openEntries.size(); ++i) {
        UndoEntry *entry = m_openEntries.at(i);
        // Two items' records of one kind have one shape; only the path tells them apart, so two
        // items dragged at once keep an entry each.
        if (entry->name != name || entry->path != path || !sameStructure(entry->prevValue, newValue))
            continue;
        // The earlier value stays as it was: records 10 to 11, 11 to 15 and a closing 15 to 20
        // become one entry from 10 to 20, undone in one step.
        entry->newValue = newValue;
        if (!coalesce)
            m_openEntries.removeAt(i);
        return;
    }

    m_index = count();
    // Each entry has its own allocation, so the pointers in the open list stay valid while the
    // main list grows.
    auto entry = std::make_unique<UndoEntry>(UndoEntry{m_index, name, path, prevValue, newValue});
    if (coalesce)
        m_openEntries.append(entry.get());
    m_entries.push_back(std::move(entry));
}

void CanvasUndoStack::truncateAfter(int index)
{
    while (count() > index + 1) {
        // Must come before the pop, which destroys the entry and would leave a dangling pointer in
        // the open list.
        m_openEntries.removeAll(m_entries.back().get());
        m_entries.pop_back();
    }
}

bool CanvasUndoStack::sameStructure(const QVariant &a, const QVariant &b)
{
    // Values are never compared, only their types: two points match wherever they lie, but a point
    // and a number do not.
    if (a.userType() != b.userType())
        return false;
    if (isMap(a)) {
        const QVariantMap first = a.toMap();
        const QVariantMap second = b.toMap();
        for (auto entry = first.cbegin(); entry != first.cend(); ++entry) {
            const auto other = second.constFind(entry.key());
            if (other == second.cend() || !sameStructure(other.value(), entry.value()))
                return false;
        }
        return true;
    }
    if (isList(a)) {
        const QVariantList first = a.toList();
        const QVariantList second = b.toList();
        if (first.size() != second.size())
            return false;
        for (int i = 0; i < first.size(); ++i) {
            if (!sameStructure(second.at(i), first.at(i)))
                return false;
        }
        return true;
    }
    return true;
}

// A map with a uuid and a position of (3, 4) keeps its uuid as text and an empty position. Moving
// the same item further gives an equal path, while changing its scale or moving another item does
// not.
QVariant CanvasUndoStack::containerPath(const QVariant &value)
{
    // The record's shape with its values dropped, except the uuids that name the containers and
    // the list actions; uuids as text, so a record that went through JSON names the same item.
    if (isMap(value)) {
        QVariantMap path;
        const QVariantMap map = value.toMap();
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
            if (entry.key() == QLatin1String("uuid"))
                path.insert(entry.key(), entry.value().toString());
            else if (entry.key() == QLatin1String("action"))
                path.insert(entry.key(), entry.value());
            else
                path.insert(entry.key(), containerPath(entry.value()));
        }
        return path;
    }
    if (isList(value)) {
        QVariantList path;
        const QVariantList list = value.toList();
        for (const QVariant &element : list)
            path.append(containerPath(element));
        return path;
    }
    return QVariant();
}
