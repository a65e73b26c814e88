#include "JsonHelpers.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "MessageEnvelope.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace {

int encodedSize(const QString &text)
{
    return int(QFile::encodeName(text).size());
}

// The longest start of text that takes at most maxBytes in the file system's encoding, cut
// between characters: a surrogate pair, and so the bytes of one character, stays whole.
QString leadingCharacters(const QString &text, int maxBytes)
{
    int used = 0;
    int end = 0;
    while (end < text.size()) {
        const int length = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()
                               ? 2
                               : 1;
        used += encodedSize(text.mid(end, length));
        if (used > maxBytes)
            break;
        end += length;
    }
    QString leading = text.left(end);
    // Counted character by character; an encoding with state could still make the whole longer.
    while (!leading.isEmpty() && encodedSize(leading) > maxBytes) {
        const int last = leading.size() - 1;
        leading.chop(last > 0 && leading.at(last).isLowSurrogate() && leading.at(last - 1).isHighSurrogate() ? 2 : 1);
    }
    return leading;
}

}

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

QString fitFileName(const QString &name, int maxBytes)
{
    if (encodedSize(name) <= maxBytes)
        return name;
    // The extension says what opens the file: it stays, unless it is so long that it is no
    // extension but most of the name.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    QString extension = dot > 0 ? name.mid(dot) : QString();
    int extensionBytes = encodedSize(extension);
    if (extensionBytes > maxBytes / 2) {
        extension.clear();
        extensionBytes = 0;
    }
    return leadingCharacters(name.left(name.size() - extension.size()), maxBytes - extensionBytes) + extension;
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

    const QString ending = stamp + QLatin1Char('.') + extension;
    safeName = leadingCharacters(safeName, maxFileNameBytes - encodedSize(ending));

    const QDir folder = ApplicationSettingsManager::instance()->temporaryDirectory();
    return folder.absolutePath() + QLatin1Char('/') + safeName + ending;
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
        if (c.isHighSurrogate() && i + 1 < plain.size() && plain.at(i + 1).isLowSurrogate()) {
            cleaned.append(c);
            cleaned.append(plain.at(++i));
            continue;
        }
        // Half a surrogate pair (a JSON escape can make one) is no character a file name can hold.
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
    // A cut may end the name on a blank: gone too, so that a plain name stays as it is.
    return fitFileName(cleaned).trimmed();
}

QPointF pointFromString(const QString &text, bool *ok)
{
    if (ok)
        *ok = false;
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    static const QRegularExpression pattern(QStringLiteral("\\{(.*),(.*)\\}"));
    const QRegularExpressionMatch match = pattern.match(compact);
    if (!match.hasMatch())
        return {};
    bool xOk = false;
    bool yOk = false;
    const QPointF point(match.captured(1).toDouble(&xOk), match.captured(2).toDouble(&yOk));
    if (ok)
        *ok = xOk && yOk && std::isfinite(point.x()) && std::isfinite(point.y());
    return point;
}

QString pointToString(const QPointF &point)
{
    return QStringLiteral("{%1,%2}").arg(point.x(), 0, 'g', 6).arg(point.y(), 0, 'g', 6);
}
