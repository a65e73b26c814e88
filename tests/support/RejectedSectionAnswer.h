#pragma once

// An answer as a hub of another make writes it when our offer rejected a media section (as our
// offer after a cast stopped does with its video section): the section keeps a port, stays in the
// BUNDLE group and says "a=inactive", where the WebRTC library, like the standard, answers it
// rejected (port 0, out of the group). Tests rewrite our own hub's answers this way.

#include <QString>
#include <QStringList>

namespace RejectedSectionAnswer {

// The answer with every section answered on port 0 turned into such a section; the mids it
// turned go to *kept. An answer without such a section comes back unchanged.
inline QString keepInBundle(const QString &sdp, QStringList *kept = nullptr)
{
    const bool crlf = sdp.contains(QLatin1String("\r\n"));
    const QString end = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QStringList lines = sdp.split(end);
    QStringList mids;
    int bundleLine = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(QLatin1String("a=group:BUNDLE"))) {
            bundleLine = i;
            continue;
        }
        if (!lines.at(i).startsWith(QLatin1String("m=")))
            continue;
        QStringList fields = lines.at(i).split(QLatin1Char(' '));
        if (fields.size() < 2 || fields.at(1) != QLatin1String("0"))
            continue;
        fields[1] = QStringLiteral("9");
        lines[i] = fields.join(QLatin1Char(' '));
        // The section's own lines, up to the next media line: one direction, "inactive".
        bool direction = false;
        int j = i + 1;
        while (j < lines.size() && !lines.at(j).startsWith(QLatin1String("m="))) {
            const QString &line = lines.at(j);
            if (line.startsWith(QLatin1String("a=mid:")))
                mids.append(line.mid(6));
            if (line == QLatin1String("a=sendrecv") || line == QLatin1String("a=sendonly")
                || line == QLatin1String("a=recvonly") || line == QLatin1String("a=inactive")) {
                if (direction) {
                    lines.removeAt(j);
                    continue;
                }
                lines[j] = QStringLiteral("a=inactive");
                direction = true;
            } else if (line == QLatin1String("a=bundle-only")) {
                lines.removeAt(j);
                continue;
            }
            ++j;
        }
        if (!direction) {
            // Before the empty text after the last line end, when this is the last section.
            const int at = j == lines.size() && lines.last().isEmpty() ? j - 1 : j;
            lines.insert(at, QStringLiteral("a=inactive"));
        }
    }
    if (bundleLine >= 0) {
        QStringList group = lines.at(bundleLine).split(QLatin1Char(' '));
        for (const QString &mid : qAsConst(mids)) {
            if (!group.mid(1).contains(mid))
                group.append(mid);
        }
        lines[bundleLine] = group.join(QLatin1Char(' '));
    }
    if (kept)
        *kept = mids;
    return lines.join(end);
}

}
