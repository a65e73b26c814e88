#include "ReceiveDownload.h"

#include "AccessItemInfo.h"
#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "JsonHelpers.h"
#include "LogFormatters.h"
#include "OrbicasterClientManager.h"
#include "SessionInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace OCC {

namespace {

const QString dataKey = QStringLiteral("data");
const QString uuidKey = QStringLiteral("uuid");
const QString typeKey = QStringLiteral("type");
const QString groupNameKey = QStringLiteral("groupName");
const QString getNotesDataRequest = QStringLiteral("getNotesData");
const QString getFileRequest = QStringLiteral("getFile");

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

QString numberedName(const QString &name, int number)
{
    if (number == 0)
        return name;
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    const QString numberText = QStringLiteral(" (%1)").arg(number);
    // A long name gives up characters of its base name for the number; an extension too long to
    // keep goes with the base name.
    const QString numbered =
        suffix.isEmpty() ? QString() : fittedFileName(info.completeBaseName(), numberText + QLatin1Char('.') + suffix);
    return numbered.isEmpty() ? fittedFileName(name, numberText) : numbered;
}

}

ReceiveDownload::ReceiveDownload(QObject *parent)
    : OrbicasterFileComponent(parent)
{
}

void ReceiveDownload::setTempFilepath(const QString &path)
{
    if (m_tempFilepath == path)
        return;
    m_tempFilepath = path;
    Q_EMIT tempFilepathChanged(m_tempFilepath);
}

void ReceiveDownload::handleMessage(QVariantMap msg)
{
    Q_UNUSED(msg)
}

void ReceiveDownload::downloadCurrentSession()
{
    sendRequest(QStringLiteral("getSession"), {{typeKey, QStringLiteral("currentSession")}});
}

void ReceiveDownload::downloadCanvasPDF()
{
    sendRequest(QStringLiteral("getCanvasPdf"));
}

void ReceiveDownload::downloadNote(QUuid uuid)
{
    sendRequest(getNotesDataRequest, {{dataKey, QVariantMap {{uuidKey, uuidText(uuid)}}}});
}

void ReceiveDownload::downloadSelectedNotes()
{
    // An empty selection still asks: the hub decides what a request without notes returns.
    const QVariantList uuids = clientManager()->sessionInfo()->selectedItemsUuids(AccessItemInfo::noteClassName);
    sendRequest(getNotesDataRequest, {{dataKey, QVariantMap {{QStringLiteral("uuids"), uuids}}}});
}

void ReceiveDownload::downloadGroupOfNotes(QString groupName)
{
    sendRequest(getNotesDataRequest, {{dataKey, QVariantMap {{groupNameKey, groupName}}}});
}

void ReceiveDownload::downloadAllNotes()
{
    sendRequest(getNotesDataRequest);
}

void ReceiveDownload::downloadFile(QUuid uuid, QString groupName)
{
    sendRequest(getFileRequest, {{dataKey, QVariantMap {{uuidKey, uuidText(uuid)},
                                                        {groupNameKey, groupName},
                                                        {typeKey, QStringLiteral("file")}}}});
}

void ReceiveDownload::downloadSelectedFiles()
{
    requestFiles(clientManager()->sessionInfo()->selectedFilesUuids());
}

void ReceiveDownload::downloadAllFiles()
{
    requestFiles(clientManager()->sessionInfo()->getAllFilesUuids());
}

void ReceiveDownload::requestFiles(const QVariantList &uuids)
{
    for (const QVariant &uuid : uuids) {
        sendRequest(getFileRequest,
                    {{dataKey, QVariantMap {{uuidKey, uuidText(uuid.toUuid())}, {typeKey, QStringLiteral("file")}}}});
    }
}

void ReceiveDownload::handleReceivedFile(QString label, QString filepath)
{
    setTempFilepath(filepath);
    // The label is the sender's word: it must not pick the folder or hide the file.
    const QString name = plainFileName(label);

    QDir folder;
    if (!downloadFolder(folder)) {
        reportSaveFailure(name, QString());
        return;
    }
    const QString saved = copyUnderFreeName(filepath, folder, name);
    if (saved.isEmpty()) {
        reportSaveFailure(name, folder.absolutePath());
        return;
    }
    OCLOG_INFO("ReceiveDownload: saved {} as {}", label, folder.filePath(saved));
    Q_EMIT downloadReceived(saved);
}

bool ReceiveDownload::downloadFolder(QDir &folder)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString chosen = settingValue(QStringLiteral("downloadFolder"), desktop).toString();
    if (!chosen.isEmpty() && QDir(chosen).exists()) {
        folder = QDir(chosen);
        return true;
    }
    if (chosen != desktop)
        OCLOG_INFO("ReceiveDownload: download folder \"{}\" does not exist, using the desktop", chosen);
    // Many Linux desktops start without a desktop folder.
    if (desktop.isEmpty() || !QDir().mkpath(desktop)) {
        OCLOG_WARN("ReceiveDownload: no desktop folder \"{}\" to fall back to", desktop);
        return false;
    }
    folder = QDir(desktop);
    return true;
}

QString ReceiveDownload::copyUnderFreeName(const QString &source, const QDir &folder, const QString &name)
{
    for (int number = 0; number < maxNameAttempts; ++number) {
        const QString candidate = numberedName(name, number);
        const QFileInfo target(folder.filePath(candidate));
        if (target.exists() || target.isSymLink())
            continue;
        if (QFile::copy(source, target.filePath()))
            return candidate;
        // Taken between the look and the copy: try the next name. Anything else is a real failure.
        if (!QFileInfo::exists(target.filePath()))
            return QString();
    }
    return QString();
}

void ReceiveDownload::reportSaveFailure(const QString &name, const QString &folder)
{
    OCLOG_WARN("ReceiveDownload: could not save {} from {} in \"{}\"", name, m_tempFilepath, folder);
    Q_EMIT connectionWarning(folder.isEmpty()
                                 ? tr("The download \"%1\" could not be saved: there is no download folder.").arg(name)
                                 : tr("The download \"%1\" could not be saved in %2.").arg(name, folder));
}

void ReceiveDownload::handleError(QString error)
{
    OCLOG_WARN("ReceiveDownload: Error downloading file: {}", error);
}

}
