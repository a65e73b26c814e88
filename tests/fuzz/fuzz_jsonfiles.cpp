// Files the program reads back, and names and texts that come with them: the recent-connections
// list "connectionHistory.json" (the user's file, which may hold anything), the JSON and text
// helpers, and the file names a peer gives. The input is the content of the file. Beyond not
// crashing: the history is what the file's JSON list says, filtering and admissions keep their
// rules, a saved history reads back unchanged, and every name made plain can be created.

#include "ApplicationSettingsManager.h"
#include "FuzzEnvironment.h"
#include "JsonHelpers.h"
#include "RecentConnectionsController.h"
#include "TLCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

QString folder;
QString historyPath;
QString savedPath;
QString namesFolder;

QString text(const QVariant &entry, const char *key)
{
    return entry.toMap().value(QString::fromLatin1(key)).toString();
}

bool sameHub(const QVariant &entry, const QVariantMap &current)
{
    const QString mac = text(entry, "macAddress");
    return !mac.isEmpty() && mac == current.value(QStringLiteral("macAddress")).toString()
           && TLCommon::normalizeConnectionInfo(text(entry, "key"))
                  == TLCommon::normalizeConnectionInfo(current.value(QStringLiteral("key")).toString());
}

// Whether every item of part appears in whole, in the same order.
bool isSubsequence(const QVariantList &part, const QVariantList &whole)
{
    int at = 0;
    for (const QVariant &item : part) {
        while (at < whole.size() && whole.at(at) != item)
            ++at;
        if (at == whole.size())
            return false;
        ++at;
    }
    return true;
}

bool hasLoneSurrogate(const QString &name)
{
    for (int i = 0; i < name.size(); ++i) {
        if (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            ++i;
        else if (name.at(i).isSurrogate())
            return true;
    }
    return false;
}

// Creating the file costs more than the rest of an input: done for a few names of each.
enum class Creating { No, Yes };

void checkPlainFileName(const QString &given, Creating creating = Creating::No)
{
    const QString plain = plainFileName(given);
    FUZZ_EXPECT(!plain.isEmpty());
    FUZZ_EXPECT(plainFileName(plain) == plain);
    FUZZ_EXPECT(!plain.contains(QLatin1Char('/')) && !plain.contains(QLatin1Char('\\')));
    FUZZ_EXPECT(!plain.startsWith(QLatin1Char('.')));
    FUZZ_EXPECT(!hasLoneSurrogate(plain));
    // The file system's limit is in bytes of the encoded name, not in characters.
    FUZZ_EXPECT(QFile::encodeName(plain).size() <= 255);
    if (creating == Creating::No)
        return;
    QFile file(namesFolder + QLatin1Char('/') + plain);
    FUZZ_EXPECT(file.open(QIODevice::WriteOnly));
    file.close();
    FUZZ_EXPECT(file.remove());
}

void checkHistory(const QByteArray &content)
{
    const QVariantList history =
        FuzzEnvironment::parsedByQt([] { return RecentConnectionsController::readHistory(historyPath); });
    // The list is read as text, which drops every carriage return.
    QByteArray lines = content;
    lines.replace('\r', QByteArray());
    const QJsonDocument document = FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(lines); });
    FUZZ_EXPECT(history == (document.isArray() ? document.array().toVariantList() : QVariantList()));

    FUZZ_EXPECT(RecentConnectionsController::filtered(history, QString()) == history);
    for (const QVariant &entry : history.mid(0, 4)) {
        const QString name = text(entry, "name");
        const QString filter = name.mid(name.size() / 3, 3);
        const QVariantList shown = RecentConnectionsController::filtered(history, filter);
        FUZZ_EXPECT(isSubsequence(shown, history));
        if (filter.isEmpty())
            FUZZ_EXPECT(shown == history);
        else if (!hasLoneSurrogate(filter))
            FUZZ_EXPECT(shown.contains(entry));

        // The hub of this entry admits the client again.
        const QVariantMap current = entry.toMap();
        const QVariantList after = RecentConnectionsController::admitted(history, current);
        FUZZ_EXPECT(!after.isEmpty() && after.first() == QVariant(current));
        FUZZ_EXPECT(isSubsequence(after.mid(1), history));
        for (const QVariant &other : after.mid(1))
            FUZZ_EXPECT(!sameHub(other, current));
    }

    // What the controller writes reads back the same; a first save may normalise texts that JSON
    // cannot carry (an unpaired surrogate), never drop an entry.
    FUZZ_EXPECT(writeJsonFile(savedPath, QJsonDocument(QJsonArray::fromVariantList(history))));
    const QVariantList saved = RecentConnectionsController::readHistory(savedPath);
    FUZZ_EXPECT(saved.size() == history.size());
    FUZZ_EXPECT(writeJsonFile(savedPath, QJsonDocument(QJsonArray::fromVariantList(saved))));
    FUZZ_EXPECT(RecentConnectionsController::readHistory(savedPath) == saved);

    for (const QVariant &entry : history.mid(0, 4))
        checkPlainFileName(text(entry, "name"), entry == history.first() ? Creating::Yes : Creating::No);
}

void checkTextHelpers(const QByteArray &content)
{
    FUZZ_EXPECT(readFileBytes(historyPath) == content);
    const int end = content.indexOf('\0');
    const QString textContent = readTextFile(historyPath);
    FUZZ_EXPECT(textContent == QString::fromUtf8(end < 0 ? content : content.left(end)));
    FUZZ_EXPECT(FuzzEnvironment::parsedByQt([] { return readJsonFile(historyPath); })
                == FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(content); }));

    const QVariantMap object = FuzzEnvironment::parsedByQt([&] { return parseJsonObject(textContent); });
    const QJsonDocument document =
        FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(textContent.toUtf8()); });
    FUZZ_EXPECT(object == (document.isObject() ? document.object().toVariantMap() : QVariantMap()));
    if (!object.isEmpty())
        FUZZ_EXPECT(parseJsonObject(toJsonString(object)).size() == object.size());

    pointFromString(textContent);
    checkPlainFileName(textContent, Creating::Yes);
    const QStringList lines = textContent.split(QLatin1Char('\n'));
    for (const QString &line : lines.mid(0, 8))
        checkPlainFileName(line);
    const QString temporaryFolder = ApplicationSettingsManager::instance()->temporaryDirectory().absolutePath();
    for (const QString &line : lines.mid(0, 2))
        FUZZ_EXPECT(QFileInfo(temporaryFilePath(line, QStringLiteral("json"))).absolutePath() == temporaryFolder);
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    folder = FuzzEnvironment::path(QStringLiteral("files"));
    namesFolder = FuzzEnvironment::path(QStringLiteral("names"));
    QDir().mkpath(folder);
    QDir().mkpath(namesFolder);
    historyPath = folder + QLatin1Char('/') + RecentConnectionsController::fileName;
    savedPath = folder + QStringLiteral("/saved.json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    QFile file(historyPath);
    FUZZ_EXPECT(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_EXPECT(file.write(content) == content.size());
    file.close();

    checkHistory(content);
    checkTextHelpers(content);
    return 0;
}
