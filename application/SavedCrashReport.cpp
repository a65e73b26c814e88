/*
 * Reads saved crash reports back into JSON and prepares single values for being written into one.
 * collect walks a folder from the newest file to the oldest and passes each to read, which hands
 * the bytes to parse; parse picks each line's label and leaves escapes, stack frames and
 * breadcrumbs to the helpers above it. In the other direction, escaped is the inverse of
 * unescaped, and fitted shortens an escaped value so that it can still be unescaped. Nothing is
 * kept between calls, and the caller's document is left untouched when parse returns false.
 */
#include "SavedCrashReport.h"

#include "ApplicationLogging.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QList>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// Works in a single pass, consuming the character after a backslash together with it. Two
// backslashes followed by n therefore give one backslash and the letter n, not a line feed, which
// separate replacements could get wrong.
QByteArray unescaped(const QByteArray &value)
{
    QByteArray text;
    text.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // A backslash at the very end, as in a value that was cut, has nothing to escape and is
        // kept as it is.
        if (c != '\\' || i + 1 == value.size()) {
            text.append(c);
            continue;
        }
        const char next = value.at(++i);
        // Any other character stands for itself, which is also how a doubled backslash becomes a
        // single one.
        text.append(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next);
    }
    return text;
}

QString text(const QByteArray &value)
{
    // Unescaping the bytes before decoding is sound because no byte of a multi-byte UTF-8 sequence
    // equals a backslash.
    return QString::fromUtf8(unescaped(value));
}

// Symbols come mangled from the handler, which cannot afford to demangle them.
QString demangled(const QByteArray &symbol)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. For a name that
    // is not mangled, such as a C function's, it reports a failure and the symbol is returned
    // unchanged.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(symbol.constData(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(symbol);
}

// "0x00007f3a2b1c4d5e _Z3foov+0x1a", or "0x00007f3a2b1c4d5e ?" where no symbol was found.
QJsonObject frame(const QByteArray &value)
{
    const int space = value.indexOf(' ');
    QJsonObject frame {{QStringLiteral("address"), QString::fromLatin1(value.left(space))}};
    const QByteArray where = space < 0 ? QByteArray() : value.mid(space + 1);
    // In "_Z3foov+0x1a" the plus is at index 7, so the symbol is "_Z3foov", the function "foo()"
    // and the offset "0x1a". Without a plus, or with nothing before it, the frame carries its
    // address alone.
    const int plus = where.lastIndexOf('+');
    if (where.isEmpty() || where == "?" || plus <= 0)
        return frame;
    const QByteArray symbol = where.left(plus);
    frame.insert(QStringLiteral("symbol"), QString::fromLatin1(symbol));
    frame.insert(QStringLiteral("function"), demangled(symbol));
    frame.insert(QStringLiteral("offset"), QString::fromLatin1(where.mid(plus + 1)));
    return frame;
}

QJsonObject breadcrumb(const QByteArray &value)
{
    // Splitting has to come before unescaping: a tab inside a value is still written as backslash
    // and t here, so the raw tabs are exactly the separators. Anything but three parts with a
    // level gives an empty object, which parse leaves out.
    const QList<QByteArray> parts = value.split('\t');
    if (parts.size() != 3 || parts.at(0).isEmpty())
        return {};
    QJsonObject crumb {{QStringLiteral("type"), QStringLiteral("default")},
                       {QStringLiteral("level"), text(parts.at(0))},
                       {QStringLiteral("message"), text(parts.at(2))}};
    if (!parts.at(1).isEmpty())
        crumb.insert(QStringLiteral("category"), text(parts.at(1)));
    return crumb;
}

}

bool SavedCrashReport::parse(const QByteArray &report, QJsonObject *document)
{
    if (!report.startsWith(header))
        return false;

    QJsonObject result {{QStringLiteral("format"), 1}};
    QJsonObject signal;
    QJsonObject tags;
    QJsonArray breadcrumbs;
    QJsonArray frames;
    bool complete = false;

    // The optional tells a missing label from an empty value: "release: " with nothing behind it
    // still matches and yields an empty array.
    const auto valueAfter = [](const QByteArray &line, const char *label) -> std::optional<QByteArray> {
        if (!line.startsWith(label))
            return std::nullopt;
        return line.mid(int(qstrlen(label)));
    };

    const QList<QByteArray> lines = report.mid(int(qstrlen(header))).split('\n');
    for (const QByteArray &line : lines) {
        // The split took the line feed away while endLine includes it, so it is put back for the
        // comparison.
        if (line + '\n' == endLine) {
            complete = true;
        } else if (const auto value = valueAfter(line, signalLabel)) {
            // For "11 SIGSEGV" the space is at index 2, giving number 11 and the name SIGSEGV. A
            // number that cannot be read or is not positive rejects the whole report, unlike the
            // fields below, where an unreadable number becomes 0.
            const int space = value->indexOf(' ');
            bool isNumber = false;
            const int number = value->left(space).toInt(&isNumber);
            if (!isNumber || number <= 0)
                return false;
            signal.insert(QStringLiteral("number"), number);
            signal.insert(QStringLiteral("name"), QString::fromLatin1(space < 0 ? QByteArray() : value->mid(space + 1)));
        } else if (const auto value = valueAfter(line, codeLabel)) {
            signal.insert(QStringLiteral("code"), value->toInt());
        } else if (const auto value = valueAfter(line, addressLabel)) {
            signal.insert(QStringLiteral("address"), QString::fromLatin1(*value));
        } else if (const auto value = valueAfter(line, timeLabel)) {
            result.insert(QStringLiteral("timestamp"),
                          QDateTime::fromSecsSinceEpoch(value->toLongLong(), Qt::UTC).toString(Qt::ISODate));
        } else if (const auto value = valueAfter(line, processLabel)) {
            result.insert(QStringLiteral("process"), value->toLongLong());
        } else if (const auto value = valueAfter(line, threadLabel)) {
            result.insert(QStringLiteral("thread"), value->toLongLong());
        } else if (const auto value = valueAfter(line, releaseLabel)) {
            result.insert(QStringLiteral("release"), text(*value));
        } else if (const auto value = valueAfter(line, tagLabel)) {
            // The first equals sign separates, so "a=b=c" is tag a with the value "b=c". A tag
            // without a name is dropped, and of two tags with one name the later stays.
            const int equals = value->indexOf('=');
            if (equals > 0)
                tags.insert(text(value->left(equals)), text(value->mid(equals + 1)));
        } else if (const auto value = valueAfter(line, breadcrumbLabel)) {
            const QJsonObject crumb = breadcrumb(*value);
            if (!crumb.isEmpty())
                breadcrumbs.append(crumb);
        } else if (const auto value = valueAfter(line, frameLabel)) {
            frames.append(frame(*value));
        }
    }
    // The signal is the one line a report cannot do without, even when the header is right.
    if (!signal.contains(QStringLiteral("number")))
        return false;

    result.insert(QStringLiteral("signal"), signal);
    result.insert(QStringLiteral("tags"), tags);
    result.insert(QStringLiteral("breadcrumbs"), breadcrumbs);
    result.insert(QStringLiteral("frames"), frames);
    result.insert(QStringLiteral("complete"), complete);
    *document = result;
    return true;
}

bool SavedCrashReport::read(const QString &path, QJsonObject *document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !parse(file.readAll(), document))
        return false;
    // The complete base name drops just the last suffix, so "a.b.crash" gets the id "a.b".
    document->insert(QStringLiteral("id"), QFileInfo(path).completeBaseName());
    return true;
}

QStringList SavedCrashReport::collect(const QDir &folder)
{
    QStringList kept;
    const QFileInfoList files = folder.entryInfoList({QStringLiteral("*") + QLatin1String(fileSuffix)},
                                                     QDir::Files, QDir::Time);
    for (const QFileInfo &file : files) {
        QJsonObject document;
        // Parsing comes before counting, so a bad file takes none of the kept places. Of seven
        // files with the second unreadable as a report, the first and the third to sixth are kept
        // and the seventh is deleted.
        if (!read(file.filePath(), &document)) {
            OCLOG_WARN("Crash reports: {} is no crash report and is dropped", file.filePath());
            QFile::remove(file.filePath());
        } else if (kept.size() == keptReports) {
            OCLOG_WARN("Crash reports: {} is deleted unsent, only the newest {} reports are kept", file.filePath(),
                       keptReports);
            QFile::remove(file.filePath());
        } else {
            kept << file.filePath();
        }
    }
    return kept;
}

// The result has no raw line feed or tab, which is what lets parse split a report into lines and a
// breadcrumb into parts. Other bytes, UTF-8 included, pass unchanged.
QByteArray SavedCrashReport::escaped(const QByteArray &value)
{
    QByteArray text;
    text.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\\':
            text.append("\\\\");
            break;
        case '\n':
            text.append("\\n");
            break;
        case '\r':
            text.append("\\r");
            break;
        case '\t':
            text.append("\\t");
            break;
        default:
            text.append(c);
        }
    }
    return text;
}

QByteArray SavedCrashReport::fitted(const QByteArray &escapedText, int size)
{
    if (escapedText.size() <= size)
        return escapedText;
    // A negative size counts as 0. From here on end is smaller than the text's length, so reading
    // the byte at end is valid. For a two-byte character cut to size 1, that byte is a
    // continuation byte, and end moves back to 0.
    int end = qMax(size, 0);
    // Not inside a UTF-8 sequence: a continuation byte (10xxxxxx) never starts a character.
    while (end > 0 && (static_cast<unsigned char>(escapedText.at(end)) & 0xC0) == 0x80)
        --end;
    // Not between a backslash and the character it escapes.
    int backslashes = 0;
    // An odd run of backslashes means the last one has lost its partner. Cutting a, b, backslash,
    // n to 3 bytes leaves one backslash, so the result is "ab"; two backslashes are a whole escape
    // and stay.
    while (end - backslashes > 0 && escapedText.at(end - backslashes - 1) == '\\')
        ++backslashes;
    if (backslashes % 2 == 1)
        --end;
    return escapedText.left(end);
}
