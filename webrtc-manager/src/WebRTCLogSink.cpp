#include "WebRTCLogSink.h"

#include "WebRTCLogging.h"

#include <QByteArray>

namespace {

QByteArray trimmed(absl::string_view text)
{
    QByteArray line(text.data(), int(text.size()));
    while (line.endsWith('\n'))
        line.chop(1);
    return line;
}

}

void WebRTCLogSink::install()
{
    static WebRTCLogSink *const sink = [] {
        auto *created = new WebRTCLogSink;
        rtc::LogMessage::LogToDebug(rtc::LS_NONE);
        rtc::LogMessage::AddLogToStream(created, lcWebRTC().isDebugEnabled() ? rtc::LS_INFO : rtc::LS_WARNING);
        return created;
    }();
    Q_UNUSED(sink)
}

void WebRTCLogSink::OnLogMessage(const std::string &message)
{
    qCDebug(lcWebRTC, "%s", trimmed(message).constData());
}

void WebRTCLogSink::OnLogMessage(const rtc::LogLineRef &line)
{
    const QByteArray text = trimmed(line.message());
    const QByteArray file = QByteArray(line.filename().data(), int(line.filename().size()));
    switch (line.severity()) {
    case rtc::LS_ERROR:
        qCCritical(lcWebRTC, "(%s:%d): %s", file.constData(), line.line(), text.constData());
        break;
    case rtc::LS_WARNING:
        qCWarning(lcWebRTC, "(%s:%d): %s", file.constData(), line.line(), text.constData());
        break;
    default:
        qCDebug(lcWebRTC, "(%s:%d): %s", file.constData(), line.line(), text.constData());
        break;
    }
}
