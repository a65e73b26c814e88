#pragma once

#include "OrbicasterFileComponent.h"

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
    // Copies source into folder under name, or under "name (n).ext" when that is taken; returns
    // the name used, empty when the copy failed.
    QString copyUnderFreeName(const QString &source, const QDir &folder, const QString &name);
    void reportSaveFailure(const QString &name, const QString &folder);
    // Removes the transfer layer's copy of a received file once it was saved, or once the user
    // was told that it could not be: kept, every download would take its room twice, for good.
    void discardTransferFile(const QString &path);

    QString m_tempFilepath;
};

}
