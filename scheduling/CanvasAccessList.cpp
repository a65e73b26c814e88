/*
 * Builds the entries of one canvas list and keeps them alive through shared pointers. Entries take
 * the address in force when they are loaded, and a later change of address is passed on to those
 * held, so loading and addressing may come in either order.
 */
#include "CanvasAccessList.h"

#include "ApplicationLogging.h"

CanvasAccessList::CanvasAccessList(const QVariantList &canvases, QObject *parent)
    : QObject(parent)
{
    CanvasAccessEntry::registerMetaTypes();
    loadCanvases(canvases);
}

void CanvasAccessList::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    for (const QSharedPointer<CanvasAccessEntry> &entry : qAsConst(m_canvases))
        entry->setEmail(m_email);
    Q_EMIT emailChanged(m_email);
}

void CanvasAccessList::setCanvases(const QList<QSharedPointer<CanvasAccessEntry>> &canvases)
{
    // Compares pointers, not contents: newly loaded entries count as a change even when their maps
    // are the same as before.
    if (m_canvases == canvases)
        return;
    m_canvases = canvases;
    Q_EMIT canvasesChanged(m_canvases);
}

void CanvasAccessList::loadCanvases(const QVariantList &canvases)
{
    QList<QSharedPointer<CanvasAccessEntry>> loaded;
    for (const QVariant &element : canvases) {
        const QVariantMap map = element.type() == QVariant::Map ? element.toMap() : QVariantMap();
        if (map.isEmpty()) {
            OCLOG_ERROR("CanvasAccessList: trying to convert empty variant map to session.");
            continue;
        }
        // Made without a parent; the shared pointer taken below becomes its owner.
        auto *entry = new CanvasAccessEntry(map);
        entry->setEmail(m_email);
        loaded.append(entry->sharedPointer());
    }
    setCanvases(loaded);
}

QSharedPointer<CanvasAccessEntry> CanvasAccessList::findCanvas(const QString &uuid) const
{
    for (const QSharedPointer<CanvasAccessEntry> &entry : m_canvases) {
        if (entry->uuid() == uuid)
            return entry;
    }
    return {};
}
