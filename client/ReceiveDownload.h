#pragma once

#include "OrbicasterFileComponent.h"
#include "TLPeerConnection.h"

#include <QDir>
#include <QString>
#include <QUuid>
#include <QVariantMap>

namespace OCC {

// Asks the hub for canvas content (notes, files, the canvas as a PDF, the whole session) and
// puts what the hub sends back over the data channel into the user's download folder.
class ReceiveDownload : public OrbicasterFileComponent
{
    Q_OBJECT
    Q_PROPERTY(QString tempFilepath READ tempFilepath WRITE setTempFilepath NOTIFY tempFilepathChanged)

public:
    // Beyond this many "name (n).ext" tries the folder is treated as unusable.
    static constexpr int maxNameAttempts = 10000;
    // Inside the program's data folder: where a received file that could not be saved in the
    // download folder is kept for the user. Nothing the program does removes it.
    static QDir unsavedFolder();

    explicit ReceiveDownload(QObject *parent = nullptr);

    QString tempFilepath() const { return m_tempFilepath; }
    void setTempFilepath(const QString &path);

Q_SIGNALS:
    void tempFilepathChanged(QString value);
    void downloadReceived(QString filename);
    void sessionError();

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void handleReceivedFile(QString label, QString filepath) override;
    void handleError(QString error) override;
    // A file from the hub that will never be complete: the user hears which one, and why.
    void handleLostFile(QString label, TLPeerConnection::FileLoss reason);

    void downloadCurrentSession();
    void downloadCanvasPDF();
    void downloadNote(QUuid uuid);
    void downloadSelectedNotes();
    void downloadGroupOfNotes(QString groupName);
    void downloadAllNotes();
    void downloadFile(QUuid uuid, QString groupName);
    void downloadSelectedFiles();
    void downloadAllFiles();

private:
    void requestFiles(const QVariantList &uuids);
    // The folder received files go to; false when neither the setting nor the desktop gives one.
    bool downloadFolder(QDir &folder);
    // Places source into folder under name, or under "name (n).ext" when that is taken, by
    // copying it or, with move, by renaming it; returns the name used, empty when that failed.
    QString placeUnderFreeName(const QString &source, const QDir &folder, const QString &name, bool move);
    // A received file that could not be saved in folder (empty: there was none) stays on this
    // computer where nothing removes it, and the user is told where.
    void keepUnsaved(const QString &source, const QString &name, const QString &folder);
    // Whether path is a file the transfer layer left in its own folder.
    static bool isTransferFile(const QString &path);
    // Removes the transfer layer's copy of a received file once it was saved: kept, every
    // download would take its room twice, for good.
    void discardTransferFile(const QString &path);

    QString m_tempFilepath;
};

}
