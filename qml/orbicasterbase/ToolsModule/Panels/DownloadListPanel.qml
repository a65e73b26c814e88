import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import ".."
import "Elements"

// The frame of the panels that download items of the hub canvas: a checkable list of the items
// while the hub allows downloading, the two download buttons, where the files go and the busy
// indicator.
SubmenuPanel {
    id: panel

    readonly property QtObject sessionInfo: OrbicasterClientManager.sessionInfo
    readonly property QtObject receiveDownload: OrbicasterClientManager.receiveDownload
    readonly property bool permitted: OrbicasterClientManager.permissions
                                      ? OrbicasterClientManager.permissions.permission : false
    property string title: ""
    property string listTitle: ""
    property var itemsModel: null
    property bool anySelected: false
    readonly property alias indicator: indicator

    signal downloadSelected()
    signal downloadAll()

    // The hub reports its items to the laptop while such a panel is shown (the tools' panel
    // holder switches the reports on and off).
    readonly property bool listsHubItems: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.tightness
        anchors.topMargin: panel.tightness + 15
        spacing: 8

        PanelHeader {
            Layout.fillWidth: true
            text: panel.title
        }

        Text {
            objectName: "downloadListTitle"
            Layout.fillWidth: true
            visible: panel.permitted
            text: panel.listTitle
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 12
            color: OrbicasterTheme.secondaryTextColor
        }

        ListView {
            id: list
            objectName: "downloadList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: panel.permitted
            clip: true
            spacing: 4
            model: panel.permitted ? panel.itemsModel : null

            delegate: Row {
                spacing: 8
                width: list.width

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    color: OrbicasterTheme.primaryColor
                }

                Button {
                    id: itemButton
                    objectName: "downloadItem" + index
                    width: list.width - 18
                    height: 24
                    // Follows the hub canvas's selection, which a click changes.
                    checked: model.selected
                    focusPolicy: Qt.NoFocus
                    text: model.headerViewTitle
                    background: Rectangle {
                        color: itemButton.checked ? OrbicasterTheme.hoverColor : "transparent"
                        radius: OrbicasterTheme.buttonCornerRadius
                    }
                    contentItem: Text {
                        text: itemButton.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        font.family: OrbicasterTheme.fontFamilyMain
                        font.pixelSize: 12
                        font.bold: true
                        color: itemButton.checked ? OrbicasterTheme.secondaryColor : OrbicasterTheme.primaryTextColor
                    }
                    onClicked: {
                        if (!checked) {
                            panel.sessionInfo.selectItem(model.uuid, false)
                            panel.anySelected = true
                        } else {
                            panel.sessionInfo.deselectItem(model.uuid)
                        }
                    }
                }
            }
        }

        Text {
            objectName: "downloadPermissionText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !panel.permitted
            wrapMode: Text.WordWrap
            text: qsTr("You don't have permission to download content from the canvas. Toggle pemissions on the host to allow downloading.")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 12
            color: OrbicasterTheme.primaryTextColor
        }

        DownloadFolderPathText {
            Layout.fillWidth: true
        }

        DownloadIndicator {
            id: indicator
            Layout.alignment: Qt.AlignHCenter
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ActionButton {
                objectName: "downloadSelectedButton"
                Layout.fillWidth: true
                text: qsTr("DOWNLOAD SELECTED")
                buttonState: panel.permitted && panel.anySelected ? "action" : "disabled"
                onClicked: {
                    indicator.start()
                    panel.downloadSelected()
                }
            }

            ActionButton {
                objectName: "downloadAllButton"
                Layout.fillWidth: true
                text: qsTr("DOWNLOAD ALL")
                buttonState: panel.permitted ? "action" : "disabled"
                onClicked: {
                    indicator.start()
                    panel.downloadAll()
                }
            }
        }
    }
}
