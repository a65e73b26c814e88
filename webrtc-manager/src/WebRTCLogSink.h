#pragma once

#include <rtc_base/logging.h>

#include <string>

// Carries the WebRTC library's own log lines into the "WebRTC" category, so that they follow the
// same switch as the rest of the media layer instead of going straight to the console.
class WebRTCLogSink : public rtc::LogSink
{
public:
    // Before the library's threads start. The library's informational lines are passed on only
    // when the "debugWebRTC" switch (and the category's debug level) is on at that moment;
    // warnings and errors always are.
    // Harmless to call again while attached.
    static void install();
    // Detaches the one sink. Once this returns no library thread is inside it or can enter it,
    // so nothing of Qt's or ours is reached from the library's logging any more.
    static void uninstall();

    void OnLogMessage(const std::string &message) override;
    void OnLogMessage(const rtc::LogLineRef &line) override;
};
