#pragma once

#include <rtc_base/logging.h>

#include <string>

// Carries the WebRTC library's own log lines into the "WebRTC" category, so that they follow the
// same switch as the rest of the media layer instead of going straight to the console.
class WebRTCLogSink : public rtc::LogSink
{
public:
    // Once per process, before the library's threads start. The library's informational lines
    // are passed on only when the category's debug level is on at that moment; warnings and
    // errors always are.
    static void install();

    void OnLogMessage(const std::string &message) override;
    void OnLogMessage(const rtc::LogLineRef &line) override;
};
