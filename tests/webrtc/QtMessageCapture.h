#pragma once

// Collects what the media layer writes to Qt's message logger (category "WebRTC"), from any
// thread, so a test can count or look for a line. One capture at a time per process; make it
// after QTest has installed its own handler (in initTestCase), which it then feeds as well.
// Given a text, it keeps (and passes on) only the lines that contain it: the per-message debug
// lines of a long transfer would flood the test's output otherwise. The last lines of every
// kind stay at hand as well, to tell what happened when a test fails.

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

class QtMessageCapture
{
public:
    explicit QtMessageCapture(const QString &keep = QString())
        : m_keep(keep)
    {
        QLoggingCategory::setFilterRules(QStringLiteral("WebRTC.debug=true"));
        active() = this;
        m_previous = qInstallMessageHandler(&QtMessageCapture::handle);
    }
    ~QtMessageCapture()
    {
        qInstallMessageHandler(m_previous);
        active() = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }
    int count(const QString &text) const { return lines().filter(text).size(); }
    QStringList recent() const
    {
        QMutexLocker locker(&m_mutex);
        return m_recent;
    }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_lines.clear();
    }

private:
    static QtMessageCapture *&active()
    {
        static QtMessageCapture *capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (QtMessageCapture *capture = active()) {
            QMutexLocker locker(&capture->m_mutex);
            capture->m_recent.append(message);
            if (capture->m_recent.size() > recentLines)
                capture->m_recent.removeFirst();
            if (!message.contains(capture->m_keep))
                return;
            capture->m_lines.append(message);
            if (capture->m_previous)
                capture->m_previous(type, context, message);
        }
    }

    static constexpr int recentLines = 300;

    mutable QMutex m_mutex;
    QStringList m_lines;
    QStringList m_recent;
    QtMessageHandler m_previous = nullptr;
    const QString m_keep;
};
