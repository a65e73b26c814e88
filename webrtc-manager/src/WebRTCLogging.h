#pragma once

#include <QLoggingCategory>

// Every line of the media layer goes to this one category, named "WebRTC", so one setting
// ("debugWebRTC") switches the whole layer's trace on or off in the Qt message handler.
// Use it printf-style: qCDebug(lcWebRTC, "%s: closing", qPrintable(description()));
Q_DECLARE_LOGGING_CATEGORY(lcWebRTC)
