/*
 * Holds the category's one definition, shared by every source that logs.
 */
#include "WebRTCLogging.h"

Q_LOGGING_CATEGORY(lcWebRTC, "WebRTC")
