/*
 * Rewrites session-description text line by line so that one media section states a bandwidth
 * limit. The text is split, a single line is replaced or inserted, and joinLines puts the text
 * back together.
 */
#include "TLSdpModificationMacros.h"

#include <QRegularExpression>

QString TLSdpModificationMacros::setMediaBitrate(const QString &sdp, const QString &media, const QString &bitrate)
{
    // Lines keep their "\r", so a description written with CRLF comes back with CRLF.
    QStringList lines = sdp.split(QRegularExpression(QStringLiteral("\n")), Qt::SkipEmptyParts);
    const QString mediaLine = QStringLiteral("m=") + media;
    int index = 0;
    while (index < lines.size() && !lines.at(index).startsWith(mediaLine))
        ++index;
    if (index == lines.size())
        return sdp;

    // With "m=video" at index 0, "c=IN ..." at 1 and "a=mid:0" at 2, index ends at 2 and the new
    // line goes between "c=" and "a=", as the order of SDP lines requires.
    ++index;
    while (index < lines.size()
           && (lines.at(index).startsWith(QLatin1String("i=")) || lines.at(index).startsWith(QLatin1String("c="))))
        ++index;

    const QString bandwidthLine = QStringLiteral("b=AS:") + bitrate + QLatin1Char('\r');
    if (index == lines.size())
        lines.append(bandwidthLine);
    else if (lines.at(index).startsWith(QLatin1Char('b')))
        lines[index] = bandwidthLine;
    else
        lines.insert(index, bandwidthLine);
    return joinLines(lines);
}

QString TLSdpModificationMacros::joinLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}
