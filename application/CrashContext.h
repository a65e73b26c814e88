#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>

// What a crash report tells besides the signal and the call stack: the release, the tags and the
// latest breadcrumbs. They are kept as finished report lines in buffers of fixed size, allocated
// with the object, so that the fatal-signal handler can write them out without allocating or
// locking. Lines are added on any thread. A line that is being replaced while the handler runs
// is skipped or written as the handler finds it: at worst one breadcrumb is garbled.
class CrashContext
{
public:
    static constexpr int breadcrumbCapacity = 100;
    static constexpr int tagCapacity = 8;
    static constexpr int lineSize = 1024;

    void setRelease(const QString &release);
    // A key set again replaces its value; keys beyond tagCapacity are dropped.
    void setTag(const QString &key, const QString &value);
    // Replaces the oldest breadcrumb once breadcrumbCapacity are kept. Texts are UTF-8; a message
    // too long for a line is cut.
    void addBreadcrumb(const QByteArray &level, const QByteArray &category, const QByteArray &message);

    // Calls write(const char *, std::size_t) with each line, the breadcrumbs oldest first.
    // Safe in a signal handler.
    template <typename Write>
    void writeLines(Write &&write) const;

private:
    struct Line
    {
        // 0 while the text is written.
        std::atomic<std::uint32_t> length {0};
        char text[lineSize];
    };

    // label, then the escaped parts separated by tabs, cut to fit, and a line feed.
    static void store(Line &line, const char *label, std::initializer_list<QByteArray> parts);

    // Writers only; the handler never waits.
    std::mutex m_lock;
    Line m_release;
    QByteArray m_tagKeys[tagCapacity];
    Line m_tags[tagCapacity];
    Line m_breadcrumbs[breadcrumbCapacity];
    std::atomic<std::uint64_t> m_breadcrumbCount {0};
};

template <typename Write>
void CrashContext::writeLines(Write &&write) const
{
    const auto writeLine = [&write](const Line &line) {
        const std::uint32_t length = line.length.load(std::memory_order_acquire);
        if (length > 0)
            write(line.text, std::size_t(length));
    };
    writeLine(m_release);
    for (const Line &tag : m_tags)
        writeLine(tag);
    const std::uint64_t count = m_breadcrumbCount.load(std::memory_order_acquire);
    for (std::uint64_t i = count > breadcrumbCapacity ? count - breadcrumbCapacity : 0; i < count; ++i)
        writeLine(m_breadcrumbs[i % breadcrumbCapacity]);
}
