#include "JsonHelpers.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "MessageEnvelope.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

QString toJsonString(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

QVariantMap parseJsonObject(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull()) {
        OCLOG_WARN("Invalid JSON: {}", MessageEnvelope::redactedText(text));
        return {};
    }
    if (!document.isObject()) {
        OCLOG_WARN("Document is not an object");
        return {};
    }
    return document.object().toVariantMap();
}

// JSON files are UTF-8 by definition: reading them through the local 8-bit encoding would mangle
// every non-ASCII name, so both directions work on the raw UTF-8 bytes.
QJsonDocument readJsonFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll());
}

bool writeJsonFile(const QString &path, const QJsonDocument &document)
{
    // Written aside and renamed into place, so a failed write never leaves half a file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(document.toJson(QJsonDocument::Indented));
    return file.commit();
}

QByteArray readFileBytes(const QString &path)
{
    QDir::setSearchPaths(QStringLiteral("qrc"), {QStringLiteral(":/")});
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString readTextFile(const QString &path)
{
    const QByteArray bytes = readFileBytes(path);
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

void writeTextFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        OCLOG_WARN("Cannot write text file {}: {}", path, file.errorString());
        return;
    }
    file.write(text.toUtf8());
}

QString isoDateTimeText(const QDateTime &dateTime, bool withMilliseconds)
{
    QDateTime copy = dateTime;
    if (copy.timeSpec() != Qt::UTC)
        copy.setOffsetFromUtc(copy.offsetFromUtc());
    return copy.toString(withMilliseconds ? Qt::ISODateWithMs : Qt::ISODate);
}

QString temporaryFilePath(const QString &name, const QString &extension)
{
    QString stamp = isoDateTimeText(QDateTime::currentDateTime(), false);
    stamp.replace(QLatin1Char(':'), QLatin1Char('.'));

    // Names come from peers and captures: only the last path element is kept, so a name can
    // never place the file outside the temporary folder.
    QString safeName = name;
    safeName.replace(QLatin1Char('\\'), QLatin1Char('/'));
    safeName = safeName.section(QLatin1Char('/'), -1);
    if (safeName == QLatin1String("..") || safeName == QLatin1String("."))
        safeName.clear();

    const QDir folder = ApplicationSettingsManager::instance()->temporaryDirectory();
    return folder.absolutePath() + QLatin1Char('/') + safeName + stamp + QLatin1Char('.') + extension;
}

namespace {

constexpr int maxFileNameBytes = 255;
// A long name keeps an extension up to this long, so that it still opens with the right program.
constexpr int maxKeptSuffixLength = 16;

int utf8Length(char32_t code)
{
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Where the character at index starts a surrogate pair, the pair's code point; else the unit's.
char32_t codePointAt(const QString &text, int index, bool *pair)
{
    *pair = text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate();
    return *pair ? QChar::surrogateToUcs4(text.at(index), text.at(index + 1)) : text.at(index).unicode();
}

int utf8Length(const QString &text)
{
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        bool pair = false;
        bytes += utf8Length(codePointAt(text, i, &pair));
        i += pair ? 1 : 0;
    }
    return bytes;
}

}

QString plainFileName(const QString &name)
{
    QString plain = name;
    const int slash = int(qMax(plain.lastIndexOf(QLatin1Char('/')), plain.lastIndexOf(QLatin1Char('\\'))));
    if (slash >= 0)
        plain = plain.mid(slash + 1);
    QString cleaned;
    cleaned.reserve(plain.size());
    for (int i = 0; i < plain.size(); ++i) {
        const QChar c = plain.at(i);
        bool pair = false;
        codePointAt(plain, i, &pair);
        if (pair) {
            cleaned.append(c).append(plain.at(++i));
            continue;
        }
        // Half a pair names no character; the file system would store a substitute in its place.
        if (c.isSurrogate() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QLatin1Char(':'))
            continue;
        cleaned.append(c);
    }
    cleaned = cleaned.trimmed();
    // Neither a dot (a hidden file) nor a blank (easily overlooked) may lead, nor one after the other.
    while (!cleaned.isEmpty() && (cleaned.front() == QLatin1Char('.') || cleaned.front().isSpace()))
        cleaned.remove(0, 1);
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("file");
    const int dot = cleaned.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && cleaned.size() - dot - 1 <= maxKeptSuffixLength)
        return fittedFileName(cleaned.left(dot), cleaned.mid(dot));
    return fittedFileName(cleaned);
}

QString fittedFileName(const QString &name, const QString &tail)
{
    const int room = maxFileNameBytes - utf8Length(tail);
    if (room < 0)
        return {};
    int bytes = 0;
    int end = 0;
    while (end < name.size()) {
        bool pair = false;
        const int length = utf8Length(codePointAt(name, end, &pair));
        if (bytes + length > room)
            break;
        bytes += length;
        end += pair ? 2 : 1;
    }
    if (end == name.size())
        return name + tail;
    QString head = name.left(end);
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    return head + tail;
}

QPointF pointFromString(const QString &text)
{
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    static const QRegularExpression pattern(QStringLiteral("\\{(.*),(.*)\\}"));
    const QRegularExpressionMatch match = pattern.match(compact);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toDouble(), match.captured(2).toDouble()};
}

QString pointToString(const QPointF &point)
{
    return QStringLiteral("{%1,%2}").arg(point.x(), 0, 'g', 6).arg(point.y(), 0, 'g', 6);
}
