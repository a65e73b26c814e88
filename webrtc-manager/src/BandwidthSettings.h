#pragma once

#include <QString>

// Caps the video bandwidth of a session description before it is handed on. Works on the SDP
// text alone.
class BandwidthSettings
{
public:
    // The description with the line "b=AS:<kbps>" in each video section, right after the
    // section's connection ("c=") line, or right after its "m=video" line when it has none.
    // An existing "b=AS:" line of a video section is replaced, so repeated calls never stack
    // lines. Sections other than video and descriptions without video come back unchanged.
    // Below 300 kbps an info line warns that screen sharing suffers; the value still applies.
    static QString setBandwidth(const QString &sdp, int kbps);

    static constexpr int MinimumScreenShareKbps = 300;
};
