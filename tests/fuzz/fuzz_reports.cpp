// What the activity reporter reads: a saved report file (the folder is the user's, and anyone
// may have edited a file in it), the reporting service's reply body, and the report object a
// caller hands over. The input is the content of the file. Beyond not crashing: a saved file is
// taken exactly when it holds a JSON object, and then as that object; a reply is a refusal only
// when it is an object whose "success" is false; folding leaves only known keys at the top with
// their values, and puts the unknown ones into "info" unless the caller gave one; and a report
// the reporter saves reads back as it was saved.

#include "ApplicationReporter.h"
#include "FuzzEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

QString inputPath;
QDir savedFolder;

const QString infoKey = QStringLiteral("info");

// An object's entries in an order of our own: Qt 5 orders (and so compares and looks up) keys
// with characters such as U+FEFF inconsistently, so == and toJson() can differ for equal objects.
// A number is taken as the double that Qt 5's QJsonValue gives out: the parser keeps integers
// beyond 2^53 exactly, but any copy of such a value through QJsonValue rounds it.
QList<QPair<QString, QJsonValue>> entries(const QJsonObject &object)
{
    QList<QPair<QString, QJsonValue>> list;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        list.append({it.key(), it.value().isDouble() ? QJsonValue(it.value().toDouble()) : it.value()});
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return list;
}

// A value's text with every object's keys in an order of our own, at every depth: a key that
// lost a leading U+FEFF at a reading leaves Qt 5 with an object that compares unequal to, and
// even saves its keys in another order than, the same object read from its own text.
QByteArray canonical(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QList<QPair<QString, QByteArray>> members;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            members.append({it.key(), canonical(it.value())});
        std::sort(members.begin(), members.end());
        QByteArray text = "{";
        for (const auto &member : qAsConst(members))
            text += canonical(QJsonValue(member.first)) + ':' + member.second + ',';
        return text + '}';
    }
    if (value.isArray()) {
        QByteArray text = "[";
        for (const QJsonValue &item : value.toArray())
            text += canonical(item) + ',';
        return text + ']';
    }
    const QJsonValue plain = value.isDouble() ? QJsonValue(value.toDouble()) : value;
    return QJsonDocument(QJsonArray {plain}).toJson(QJsonDocument::Compact);
}

bool sameReport(const QJsonObject &a, const QJsonObject &b)
{
    return canonical(a) == canonical(b);
}

void checkFolding(const QJsonObject &report)
{
    const QJsonObject folded = ApplicationReporter::foldUnknownKeys(report);
    const QStringList &known = ApplicationReporter::reportKeys();
    FUZZ_EXPECT(folded.contains(infoKey));
    for (const QString &key : folded.keys())
        FUZZ_EXPECT(known.contains(key));
    for (const QString &key : known) {
        if (!report.contains(key))
            continue;
        // A known key the parser read twice (a U+FEFF that opened one of them was dropped) keeps
        // one of its values; which one a lookup finds is Qt's to choose.
        QList<QJsonValue> values;
        for (const auto &entry : entries(report)) {
            if (entry.first == key)
                values.append(entry.second);
        }
        const QJsonValue kept = folded.value(key);
        FUZZ_EXPECT(values.size() > 1 ? values.contains(kept.isDouble() ? QJsonValue(kept.toDouble()) : kept)
                                      : kept == report.value(key));
    }
    if (report.contains(infoKey))
        return;
    const QJsonObject info = folded.value(infoKey).toObject();
    // Entries are compared in an order of our own, not looked up by name (see entries()); keys
    // with a NUL may even fold into one, and so may a key the parser read twice (a U+FEFF that
    // opened one of them was dropped). The known keys above hold in every case.
    QList<QPair<QString, QJsonValue>> unknown;
    bool foldable = false;
    QString previousKey;
    bool first = true;
    for (const auto &entry : entries(report)) {
        foldable = foldable || entry.first.contains(QChar(0)) || (!first && entry.first == previousKey);
        previousKey = entry.first;
        first = false;
        if (!known.contains(entry.first))
            unknown.append(entry);
    }
    const QList<QPair<QString, QJsonValue>> inInfo = entries(info);
    FUZZ_EXPECT(foldable ? inInfo.size() <= unknown.size() : inInfo == unknown);
}

// What the reporter saves it reads back; a first save may normalise texts that JSON cannot carry
// (an unpaired surrogate), after which saving changes nothing.
void checkSaving(const QJsonObject &report)
{
    const QDateTime time(QDate(2024, 5, 1), QTime(13, 45, 12, 123), Qt::UTC);
    QJsonObject previous = report;
    QJsonObject readBack;
    for (int round = 0; round < 2; ++round) {
        const QString path = ApplicationReporter::saveReportFile(previous, savedFolder, time);
        FUZZ_EXPECT(!path.isEmpty());
        FUZZ_EXPECT(path.endsWith(QLatin1String(".report")));
        FUZZ_EXPECT(FuzzEnvironment::parsedByQt(
            [&] { return ApplicationReporter::readSavedReport(path, &readBack, nullptr); }));
        FUZZ_EXPECT(QFile::remove(path));
        // Qt 5's parser drops a U+FEFF that opens a string (it takes it for a byte-order mark),
        // so such a text loses one at every reading; everything else reads back as saved.
        // Keys with a NUL may fold into one at a reading (see checkFolding), so those only shrink;
        // so does a key the parser read twice and kept twice, which a later reading folds.
        const QByteArray saved = QJsonDocument(previous).toJson();
        const bool bomOpensAText = saved.contains("\"\xEF\xBB\xBF");
        const bool nulInAText = saved.contains("\\u0000");
        const QList<QPair<QString, QJsonValue>> held = entries(previous);
        const bool keyTwice = std::adjacent_find(held.cbegin(), held.cend(), [](const auto &a, const auto &b) {
                                  return a.first == b.first;
                              }) != held.cend();
        if (round == 0 || bomOpensAText || nulInAText || keyTwice)
            FUZZ_EXPECT(readBack.size() <= previous.size());
        else
            FUZZ_EXPECT(sameReport(readBack, previous));
        previous = readBack;
    }
    FUZZ_EXPECT(savedFolder.entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    QDir().mkpath(FuzzEnvironment::path(QStringLiteral("input")));
    QDir().mkpath(FuzzEnvironment::path(QStringLiteral("saved")));
    inputPath = FuzzEnvironment::path(QStringLiteral("input/input.report"));
    savedFolder = QDir(FuzzEnvironment::path(QStringLiteral("saved")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    QFile file(inputPath);
    FUZZ_EXPECT(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_EXPECT(file.write(content) == content.size());
    file.close();

    const QJsonDocument document = FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(content); });

    QString message;
    const auto verdict = FuzzEnvironment::parsedByQt([&] { return ApplicationReporter::replyVerdict(content, &message); });
    const bool refusal = document.isObject() && document.object().value(QStringLiteral("success")) == QJsonValue(false);
    FUZZ_EXPECT((verdict == ApplicationReporter::ReplyVerdict::Refused) == refusal);
    if (refusal)
        FUZZ_EXPECT(message == document.object().value(QStringLiteral("message")).toVariant().toString());

    QJsonObject report;
    QString error;
    const bool taken =
        FuzzEnvironment::parsedByQt([&] { return ApplicationReporter::readSavedReport(inputPath, &report, &error); });
    FUZZ_EXPECT(taken == document.isObject());
    if (!taken) {
        FUZZ_EXPECT(!error.isEmpty());
        return 0;
    }
    FUZZ_EXPECT(report == document.object());

    checkFolding(report);
    checkSaving(report);
    return 0;
}
