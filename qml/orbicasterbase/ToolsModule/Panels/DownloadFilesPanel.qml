import QtQuick 2.15

// Downloads files of the hub canvas.
DownloadListPanel {
    identifier: "downloadFiles"
    title: qsTr("Download Files")
    listTitle: qsTr("Select a file to download:")
    itemsModel: sessionInfo ? sessionInfo.filesListModel : null
    onDownloadSelected: receiveDownload.downloadSelectedFiles()
    onDownloadAll: receiveDownload.downloadAllFiles()
}
