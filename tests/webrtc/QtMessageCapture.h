#pragma once

// Collects what the media layer writes to Qt's message logger (category "WebRTC"), from any
// thread, so a test can count or look for a line. One capture at a time per process; make it
// after QTest has installed its own handler (in initTestCase), which it then feeds as well.
// Given a text, it keeps (and passes on) only the lines that contain it: the per-message debug
// lines of a long transfer would flood the test's output otherwise.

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
            if (!message.contains(capture->m_keep))
                return;
            QMutexLocker locker(&capture->m_mutex);
            capture->m_lines.append(message);
            if (capture->m_previous)
                capture->m_previous(type, context, message);
        }
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    const QString m_keep;
};
