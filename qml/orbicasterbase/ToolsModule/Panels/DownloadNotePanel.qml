import QtQuick 2.15

// Downloads notes of the hub canvas.
DownloadListPanel {
    identifier: "downloadNote"
    title: qsTr("Download Notes")
    listTitle: qsTr("Select a note to download:")
    itemsModel: sessionInfo ? sessionInfo.notesListModel : null
    onDownloadSelected: receiveDownload.downloadSelectedNotes()
    onDownloadAll: receiveDownload.downloadAllNotes()
}
