#pragma once

// Collects the warnings Qt and the QML engine write (binding errors, unknown properties, failed
// imports) so that a screen test fails on them instead of passing over a broken screen. Make it
// in initTestCase (or a case), after QTest has installed its own handler, which it keeps feeding,
// so QTest::ignoreMessage keeps working. One at a time per process; warnings may come from any
// thread (image providers load on threads of their own).

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>

class QmlWarningCapture
{
public:
    QmlWarningCapture()
    {
        active() = this;
        m_previous = qInstallMessageHandler(&QmlWarningCapture::handle);
    }
    ~QmlWarningCapture()
    {
        qInstallMessageHandler(m_previous);
        active() = nullptr;
    }
    QmlWarningCapture(const QmlWarningCapture &) = delete;
    QmlWarningCapture &operator=(const QmlWarningCapture &) = delete;

    // The warnings since the last call.
    QStringList take()
    {
        QMutexLocker locker(&m_mutex);
        QStringList lines;
        lines.swap(m_lines);
        m_fromMediaLayer.clear();
        return lines;
    }

    // The warnings since the last call that are not the media library's nor our media layer's: the
    // library logs through Qt, each line starting with its source file, and a session in the test
    // makes it talk; our media layer says what a loaded machine makes of a session (a connection
    // given up and made anew, a message its closed channel could not send), which the session's
    // own tests judge, not a screen's.
    QStringList takeWithoutMediaLines()
    {
        static const QRegularExpression mediaLine(QStringLiteral("^\\(\\w+\\.cc:\\d+\\)"));
        QStringList lines;
        QList<bool> fromMediaLayer;
        {
            QMutexLocker locker(&m_mutex);
            lines.swap(m_lines);
            fromMediaLayer.swap(m_fromMediaLayer);
        }
        for (int i = lines.size() - 1; i >= 0; --i) {
            if (fromMediaLayer.value(i))
                lines.removeAt(i);
        }
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString &line) { return mediaLine.match(line).hasMatch(); }),
                    lines.end());
        return lines;
    }

    // The warnings so far, kept.
    QStringList lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }

private:
    static QmlWarningCapture *&active()
    {
        static QmlWarningCapture *capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QmlWarningCapture *capture = active();
        if (!capture)
            return;
        // Qt's animation timer says this when it is told to stop a driver that has already
        // stopped (a dialog closing mid-animation); it is Qt's own bookkeeping, not a screen's fault.
        const bool qtTimerNoise = message == QLatin1String("QUnifiedTimer::stopAnimationDriver: driver is not running");
        // The X server's answer when Qt's focus request reaches it after the window was unmapped
        // (a window hidden while its activation was still on the way, which a slow machine makes
        // likely): the request is dropped and nothing else happens.
        const bool lateFocusRequest = message.contains(QLatin1String("XCB error: 8 (BadMatch)"))
            && message.contains(QLatin1String("major code: 42 (SetInputFocus)"));
        if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) && !qtTimerNoise
            && !lateFocusRequest) {
            QMutexLocker locker(&capture->m_mutex);
            capture->m_lines.append(message);
            capture->m_fromMediaLayer.append(context.category
                                             && qstrcmp(context.category, mediaLayerCategory) == 0);
        }
        if (capture->m_previous)
            capture->m_previous(type, context, message);
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    // Whether each of m_lines came from our media layer's logging category.
    QList<bool> m_fromMediaLayer;
    static constexpr const char *mediaLayerCategory = "WebRTC";
    QtMessageHandler m_previous = nullptr;
};
