import QtQuick 2.15
import QtQuick.Dialogs 1.3
import orbicasterbase 1.0
import TLCommon 1.0

// A row with the download folder; "Select" (shown while the row is hovered) asks for another.
BaseOption {
    id: option

    property alias folderDialog: folderDialog

    controlHovered: selectButton.hovered

    Text {
        objectName: "optionFolder"
        anchors.left: parent.left
        anchors.right: selectButton.visible ? selectButton.left : parent.right
        anchors.rightMargin: selectButton.visible ? 6 : 0
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: Settings.downloadFolder
        textFormat: Text.PlainText
        elide: Text.ElideLeft
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 12
        color: OrbicasterTheme.secondaryTextColor
    }

    TextBackgroundButton {
        id: selectButton
        objectName: "optionFolderSelect"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 60
        height: parent.height
        text: qsTr("Select")
        hoverEnabled: true
        visible: option.hovered
        onClicked: folderDialog.open()
    }

    FileDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: qsTr("Select download folder.")
        selectFolder: true
        folder: Settings.downloadFolder !== "" ? "file://" + Settings.downloadFolder : shortcuts.desktop
        onAccepted: Settings.downloadFolder = TLCommon.toLocalFile(fileUrl)
    }
}
