/*
 * Formats the release, tags and breadcrumbs into finished lines when they are set, so that
 * writeLines only has to hand bytes out. The setters share m_lock and publish through store, where
 * a length of zero hides a line while its text changes.
 */
#include "CrashContext.h"

#include "SavedCrashReport.h"

#include <cstring>

void CrashContext::store(Line &line, const char *label, std::initializer_list<QByteArray> parts)
{
    QByteArray text(label);
    bool first = true;
    for (const QByteArray &part : parts) {
        if (!first)
            text.append('\t');
        first = false;
        text.append(SavedCrashReport::escaped(part));
    }
    // One byte is left for the line feed: 1023 + 1 fill the 1024 of a Line.
    text = SavedCrashReport::fitted(text, lineSize - 1) + '\n';

    line.length.store(0, std::memory_order_relaxed);
    // The handler must not see the old length with text that is being replaced.
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(line.text, text.constData(), std::size_t(text.size()));
    line.length.store(std::uint32_t(text.size()), std::memory_order_release);
}

void CrashContext::setRelease(const QString &release)
{
    const std::lock_guard<std::mutex> locker(m_lock);
    store(m_release, SavedCrashReport::releaseLabel, {release.toUtf8()});
}

void CrashContext::setTag(const QString &key, const QString &value)
{
    const std::lock_guard<std::mutex> locker(m_lock);
    const QByteArray keyText = key.toUtf8();
    for (int i = 0; i < tagCapacity; ++i) {
        // Slots fill from the front and are never freed, so reaching an empty one means the key is
        // new.
        if (m_tagKeys[i].isEmpty() || m_tagKeys[i] == keyText) {
            m_tagKeys[i] = keyText;
            store(m_tags[i], SavedCrashReport::tagLabel, {keyText + '=' + value.toUtf8()});
            return;
        }
    }
}

void CrashContext::addBreadcrumb(const QByteArray &level, const QByteArray &category, const QByteArray &message)
{
    const std::lock_guard<std::mutex> locker(m_lock);
    const std::uint64_t count = m_breadcrumbCount.load(std::memory_order_relaxed);
    // With 100 kept, count 100 maps to slot 0, the oldest. The count grows only after the line is
    // stored, so writeLines never reaches a slot not yet filled.
    store(m_breadcrumbs[count % breadcrumbCapacity], SavedCrashReport::breadcrumbLabel, {level, category, message});
    m_breadcrumbCount.store(count + 1, std::memory_order_release);
}
