#include "BandwidthSettings.h"

#include "ApplicationLogging.h"

#include <QStringList>

namespace {

// Splits the text into lines that keep their own terminator, so the text comes back byte for
// byte where nothing changes.
QStringList linesWithEndings(const QString &text)
{
    QStringList lines;
    int start = 0;
    while (start < text.size()) {
        const int feed = text.indexOf(QLatin1Char('\n'), start);
        const int end = feed < 0 ? text.size() : feed + 1;
        lines.append(text.mid(start, end - start));
        start = end;
    }
    return lines;
}

QString lineEnding(const QString &line)
{
    if (line.endsWith(QLatin1String("\r\n")))
        return QStringLiteral("\r\n");
    if (line.endsWith(QLatin1Char('\n')))
        return QStringLiteral("\n");
    return QStringLiteral("\r\n");
}

// SDP orders a media section's lines m=, i=, c=, b=, k=, a=: the bandwidth line goes after the
// title and connection lines and before everything else.
void capSection(QStringList &section, int kbps)
{
    const QString ending = lineEnding(section.first());
    for (int i = section.size() - 1; i > 0; --i) {
        if (section.at(i).startsWith(QLatin1String("b=AS:")))
            section.removeAt(i);
    }
    int position = 1;
    while (position < section.size()
           && (section.at(position).startsWith(QLatin1String("i=")) || section.at(position).startsWith(QLatin1String("c="))))
        ++position;
    // A last line without terminator must get one before a line follows it.
    if (!section.at(position - 1).endsWith(QLatin1Char('\n')))
        section[position - 1] += ending;
    section.insert(position, QStringLiteral("b=AS:%1").arg(kbps) + ending);
}

}

QString BandwidthSettings::setBandwidth(const QString &sdp, int kbps)
{
    if (!TL_ASSERT(kbps >= 0, QStringLiteral("negative bandwidth %1").arg(kbps)))
        return sdp;
    if (kbps < MinimumScreenShareKbps)
        OCLOG_INFO("You are setting the bandwidth to a value that is too low for screen sharing.");

    // Under Unified Plan a section's mid is a number, so the video section is known by its
    // media line, not by "a=mid:video".
    const QStringList lines = linesWithEndings(sdp);
    QString result;
    result.reserve(sdp.size() + 64);
    QStringList section;
    bool inVideo = false;
    auto closeSection = [&] {
        if (inVideo && !section.isEmpty())
            capSection(section, kbps);
        result += section.join(QString());
        section.clear();
    };
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("m="))) {
            closeSection();
            inVideo = line.startsWith(QLatin1String("m=video "));
        }
        section.append(line);
    }
    closeSection();

    OCLOG_DEBUG("BandwidthSettings: Bandwidth set to {}", kbps);
    return result;
}
