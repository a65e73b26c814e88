#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Session-description edits the hub's conference applies before a description leaves.
class TLSdpModificationMacros : public QObject
{
    Q_OBJECT

public:
    // The description with a bandwidth line "b=AS:<bitrate>" in the first section of that media
    // kind: it replaces a bandwidth line already there, or goes after the section's media line and
    // its "i=" and "c=" lines. Without such a section the description comes back unchanged.
    static QString setMediaBitrate(const QString &sdp, const QString &media, const QString &bitrate);
    // Every line followed by "\n".
    static QString joinLines(const QStringList &lines);

private:
    TLSdpModificationMacros() = default;
};
