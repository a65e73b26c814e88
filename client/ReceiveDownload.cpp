#include "ReceiveDownload.h"

#include "AccessItemInfo.h"
#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "JsonHelpers.h"
#include "LogFormatters.h"
#include "OrbicasterClientManager.h"
#include "SessionInfo.h"
#include "TLPeerConnection.h"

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
    // A name that just fits has to give way to the number, or every later copy is lost.
    const QString mark = QStringLiteral(" (%1)").arg(number);
    const QFileInfo info(fitFileName(name, maxFileNameBytes - int(QFile::encodeName(mark).size())));
    const QString suffix = info.suffix();
    const QString numbered = info.completeBaseName() + mark;
    return suffix.isEmpty() ? numbered : numbered + QLatin1Char('.') + suffix;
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
        discardTransferFile(filepath);
        return;
    }
    const QString saved = copyUnderFreeName(filepath, folder, name);
    if (saved.isEmpty()) {
        reportSaveFailure(name, folder.absolutePath());
        discardTransferFile(filepath);
        return;
    }
    OCLOG_INFO("ReceiveDownload: saved {} as {}", label, folder.filePath(saved));
    discardTransferFile(filepath);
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

void ReceiveDownload::discardTransferFile(const QString &path)
{
    // Only what the transfer layer left in its own folder: the slot may be handed any path.
    const QFileInfo file(path);
    const QString transfers = QDir::cleanPath(TLPeerConnection::downloadDirectory().absolutePath());
    if (QDir::cleanPath(file.absolutePath()) != transfers) {
        OCLOG_WARN("ReceiveDownload: not removing {}: it is not in the received-files folder {}", path, transfers);
        return;
    }
    if (file.exists() && !QFile::remove(file.absoluteFilePath()))
        OCLOG_WARN("ReceiveDownload: could not remove the received file {}", path);
}

void ReceiveDownload::handleError(QString error)
{
    OCLOG_WARN("ReceiveDownload: Error downloading file: {}", error);
}

}
