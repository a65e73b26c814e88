/*
 * Sends the hub requests for notes, files, the canvas PDF or the session, and later saves the
 * files that come back. Requests and arrivals are not paired here: handleReceivedFile works only
 * from the label and path it is given. It copies the file into the download folder under a free
 * name, and only then deletes the transfer copy. If there is no folder or the copy fails,
 * keepUnsaved takes over and tells the user where the file is. Losses end in handleLostFile, which
 * only reports them.
 */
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
// One request name serves all the note downloads, and the data map narrows it: "uuid" asks for one
// note, "uuids" for a selection, "groupName" for a group. Without a data map it asks for all
// notes.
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
    // The room for the number is measured in bytes of the encoded file name, not in characters,
    // because maxFileNameBytes is a byte limit. For number 2 the mark " (2)" takes 4 bytes, so the
    // name is first fitted to maxFileNameBytes - 4.
    const QFileInfo info(fitFileName(name, maxFileNameBytes - int(QFile::encodeName(mark).size())));
    // Only the last suffix is split off, so the number lands just before it: "report.tar.gz" with
    // number 2 becomes "report.tar (2).gz", and "README" becomes "README (2)".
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
    // Messages are ignored: results reach this class as files through handleReceivedFile, or as
    // losses through handleLostFile.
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

// Sends one request per file, unlike downloadSelectedNotes, which puts its whole selection into
// one. An empty list therefore sends nothing at all.
void ReceiveDownload::requestFiles(const QVariantList &uuids)
{
    for (const QVariant &uuid : uuids) {
        sendRequest(getFileRequest,
                    {{dataKey, QVariantMap {{uuidKey, uuidText(uuid.toUuid())}, {typeKey, QStringLiteral("file")}}}});
    }
}

void ReceiveDownload::handleReceivedFile(QString label, QString filepath)
{
    // Set before any attempt to save, so the property names the arrival path even when saving
    // fails.
    setTempFilepath(filepath);
    // The label is the sender's word: it must not pick the folder or hide the file.
    const QString name = plainFileName(label);

    QDir folder;
    if (!downloadFolder(folder)) {
        // The empty folder text tells keepUnsaved that there was no folder at all, which selects
        // its other message.
        keepUnsaved(filepath, name, QString());
        return;
    }
    // Copied rather than moved, so that after a failure the received file is still there for
    // keepUnsaved to rescue.
    const QString saved = placeUnderFreeName(filepath, folder, name, false);
    if (saved.isEmpty()) {
        keepUnsaved(filepath, name, folder.absolutePath());
        return;
    }
    OCLOG_INFO("ReceiveDownload: saved {} as {}", label, folder.filePath(saved));
    // Must come after the copy has succeeded: until then this is the only complete copy of the
    // download.
    discardTransferFile(filepath);
    Q_EMIT downloadReceived(saved);
}

QDir ReceiveDownload::unsavedFolder()
{
    return ApplicationSettingsManager::instance()->dataDirectory(QStringLiteral("Unsaved downloads"));
}

// Tries the folder from the settings first, then the desktop, which is created if need be. The
// argument is set only when the result is true, so callers must check the result before using it.
bool ReceiveDownload::downloadFolder(QDir &folder)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString chosen = settingValue(QStringLiteral("downloadFolder"), desktop).toString();
    // The test for an empty path is needed because QDir takes an empty path as the current
    // directory, which would pass as an existing folder.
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

// Number 0 is the plain name, so with "a.pdf" and "a (1).pdf" taken the third round yields "a
// (2).pdf". The result is the bare name without the folder; it is empty after a real failure or
// once maxNameAttempts names were tried.
QString ReceiveDownload::placeUnderFreeName(const QString &source, const QDir &folder, const QString &name, bool move)
{
    for (int number = 0; number < maxNameAttempts; ++number) {
        const QString candidate = numberedName(name, number);
        const QFileInfo target(folder.filePath(candidate));
        // exists() follows links and is false for a link whose target is gone. The second test
        // makes such a link count as a taken name too.
        if (target.exists() || target.isSymLink())
            continue;
        // Neither overwrites an existing file.
        if (move ? QFile::rename(source, target.filePath()) : QFile::copy(source, target.filePath()))
            return candidate;
        // Taken between the look and the copy: try the next name. Anything else is a real failure.
        if (!QFileInfo::exists(target.filePath()))
            return QString();
    }
    return QString();
}

void ReceiveDownload::keepUnsaved(const QString &source, const QString &name, const QString &folder)
{
    // Name and folder go into a single arg call, which fills both places at once. With chained
    // calls, a name containing "%2" would have the folder inserted into it.
    const QString notSaved = folder.isEmpty()
                                 ? tr("The download \"%1\" could not be saved: there is no download folder.").arg(name)
                                 : tr("The download \"%1\" could not be saved in %2.").arg(name, folder);
    // Without this check the user would be pointed to a place that holds no file.
    if (!QFileInfo(source).isFile()) {
        OCLOG_WARN("ReceiveDownload: could not save {} from {} in \"{}\": the received file is gone", name, source,
                   folder);
        Q_EMIT connectionWarning(notSaved);
        return;
    }
    // The transfer layer's folder is scratch space under the cache: the file moves out of it, by
    // renaming, which needs no room on a full disk. A file from anywhere else stays where it is.
    QString kept = QFileInfo(source).absoluteFilePath();
    if (isTransferFile(source)) {
        const QDir keep = unsavedFolder();
        // An empty result covers both a missing folder and a failed move. The message to the user
        // then names the path where the file arrived.
        const QString placed = keep.exists() ? placeUnderFreeName(source, keep, name, true) : QString();
        if (placed.isEmpty())
            OCLOG_WARN("ReceiveDownload: could not move {} into {}, it stays where it is", source, keep.absolutePath());
        else
            kept = keep.absoluteFilePath(placed);
    }
    OCLOG_WARN("ReceiveDownload: could not save {} in \"{}\", kept it as {}", name, folder, kept);
    Q_EMIT connectionWarning(notSaved + QLatin1Char(' ') + tr("It is kept here: %1").arg(kept));
}

bool ReceiveDownload::isTransferFile(const QString &path)
{
    const QString transfers = QDir::cleanPath(TLPeerConnection::downloadDirectory().absolutePath());
    // Compares the parent folder as cleaned text, without resolving links. With transfers in "/t",
    // "/t/a/../b.pdf" matches, while "/t/sub/b.pdf" does not: only files directly in the folder
    // count.
    return QDir::cleanPath(QFileInfo(path).absolutePath()) == transfers;
}

void ReceiveDownload::discardTransferFile(const QString &path)
{
    // Only what the transfer layer left in its own folder: the slot may be handed any path.
    if (!isTransferFile(path)) {
        OCLOG_WARN("ReceiveDownload: not removing {}: it is not in the received-files folder {}", path,
                   TLPeerConnection::downloadDirectory().absolutePath());
        return;
    }
    const QFileInfo file(path);
    // A file that is already gone needs no warning. A failed removal is only logged, since the
    // saved copy is already in place.
    if (file.exists() && !QFile::remove(file.absoluteFilePath()))
        OCLOG_WARN("ReceiveDownload: could not remove the received file {}", path);
}

void ReceiveDownload::handleLostFile(QString label, TLPeerConnection::FileLoss reason)
{
    const QString name = plainFileName(label);
    const char *cause = "the connection to the hub closed before it was complete";
    // The initial texts are those for FileCutOff, and the other cases replace both. A new reason
    // without a case of its own would be reported as a closed connection. The cause is for the log
    // and stays untranslated; the text is for the user.
    QString text = tr("The download \"%1\" did not arrive completely before the connection to the hub closed, so it "
                      "could not be saved.");
    switch (reason) {
    case TLPeerConnection::FileCutOff:
        break;
    case TLPeerConnection::FileStalled:
        cause = "nothing more of it came while the connection stayed up";
        text = tr("The download \"%1\" stopped arriving before it was complete, so it could not be saved.");
        break;
    case TLPeerConnection::FileBroken:
        cause = "its transfer broke off";
        text = tr("The download \"%1\" broke off before it was complete, so it could not be saved.");
        break;
    case TLPeerConnection::FileAfterEnd:
        cause = "it only began to arrive after the session had ended";
        text = tr("The download \"%1\" only began to arrive after the session had ended, so it could not be saved.");
        break;
    }
    OCLOG_WARN("ReceiveDownload: the download {} did not arrive: {}", name, cause);
    Q_EMIT connectionWarning(text.arg(name));
}

void ReceiveDownload::handleError(QString error)
{
    // Only logged: nothing is emitted here, so the user sees no warning from this slot.
    OCLOG_WARN("ReceiveDownload: Error downloading file: {}", error);
}

}
