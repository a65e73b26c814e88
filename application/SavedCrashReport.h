#pragma once

#include <QByteArray>
#include <QDir>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// A crash report as the fatal-signal handler saves it: plain "label: value" lines that can be
// written without allocating, read back at a later start and turned into the JSON document that
// is posted to the crash-report service.
//
//   Orbicaster crash report 1
//   signal: 11 SIGSEGV
//   code: 1
//   address: 0x0000000000000000
//   time: 1765694991
//   process: 4242
//   thread: 4243
//   release: 9e8c5f1e
//   tag: hostname=studio
//   breadcrumb: info<TAB><category, often empty><TAB>[2026-12-14 05:49:51.123] [I] Connected
//   frame: 0x000055d0c0a1b2c3 _ZN12_GLOBAL__N_18crashNowEv+0x1a
//   end
//
// Values escape backslash, line feed, carriage return and tab with a backslash. Unknown labels
// are skipped, so that a later program can add lines. A report that was cut short (no "end") still
// parses, marked incomplete: the handler writes the risky part, the call stack, last.
class SavedCrashReport
{
public:
    static constexpr char header[] = "Orbicaster crash report 1\n";
    static constexpr char fileSuffix[] = ".crash";
    static constexpr char signalLabel[] = "signal: ";
    static constexpr char codeLabel[] = "code: ";
    static constexpr char addressLabel[] = "address: ";
    static constexpr char timeLabel[] = "time: ";
    static constexpr char processLabel[] = "process: ";
    static constexpr char threadLabel[] = "thread: ";
    static constexpr char releaseLabel[] = "release: ";
    static constexpr char tagLabel[] = "tag: ";
    static constexpr char breadcrumbLabel[] = "breadcrumb: ";
    static constexpr char frameLabel[] = "frame: ";
    static constexpr char endLine[] = "end\n";

    // How many saved reports a start keeps when they cannot be sent.
    static constexpr int keptReports = 5;

    // The document to post for a saved report's text; false when the text is no crash report.
    static bool parse(const QByteArray &text, QJsonObject *document);
    // The same for a saved file; the document's "id" is the file's base name.
    static bool read(const QString &path, QJsonObject *document);

    // The saved reports in folder, newest first. Files that are no crash report are deleted, and
    // so is every report beyond the newest keptReports, each with a log line.
    static QStringList collect(const QDir &folder);

    // One value as a report line carries it.
    static QByteArray escaped(const QByteArray &value);
    // The longest start of an escaped text that fits into size bytes without splitting a UTF-8
    // sequence or an escape.
    static QByteArray fitted(const QByteArray &escapedText, int size);
};
