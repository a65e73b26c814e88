#include "WebRTCLogSink.h"

#include "ApplicationSettingsManager.h"
#include "WebRTCLogging.h"

#include <QByteArray>

#include <mutex>

namespace {

// The one sink and whether the library holds it. Never deleted: a library thread that logs while
// the process's static objects are destroyed must still find the sink it was handed.
struct SinkState
{
    std::mutex lock;
    bool installed = false;
    WebRTCLogSink sink;
};

SinkState &sinkState()
{
    static SinkState *const state = new SinkState;
    return *state;
}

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
    SinkState &state = sinkState();
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.installed)
        return;
    rtc::LogMessage::LogToDebug(rtc::LS_NONE);
    // The library formats a line only for a sink that takes its severity: with the switch off,
    // its informational lines (whole session descriptions among them) are never even built.
    const bool verbose = settingValue(QStringLiteral("debugWebRTC"), false).toBool() && lcWebRTC().isDebugEnabled();
    rtc::LogMessage::AddLogToStream(&state.sink, verbose ? rtc::LS_INFO : rtc::LS_WARNING);
    state.installed = true;
}

void WebRTCLogSink::uninstall()
{
    SinkState &state = sinkState();
    std::lock_guard<std::mutex> lock(state.lock);
    if (!state.installed)
        return;
    // The library hands a line to its sinks under the same lock that removal takes.
    rtc::LogMessage::RemoveLogToStream(&state.sink);
    state.installed = false;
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
