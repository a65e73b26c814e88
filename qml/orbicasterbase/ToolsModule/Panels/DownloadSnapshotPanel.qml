import QtQuick 2.15
import QtQuick.Layouts 1.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import ".."
import "Elements"

// The snapshots of the hub canvas. The hub offers no snapshot download yet: the list only shows
// what there will be.
SubmenuPanel {
    id: panel

    readonly property bool permitted: OrbicasterClientManager.permissions
                                      ? OrbicasterClientManager.permissions.permission : false

    identifier: "downloadSnapshot"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.tightness
        anchors.topMargin: panel.tightness + 15
        spacing: 8

        PanelHeader {
            Layout.fillWidth: true
            text: qsTr("Download Snapshots")
        }

        Text {
            Layout.fillWidth: true
            visible: panel.permitted
            text: qsTr("Select a snapshot to download:")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 12
            color: OrbicasterTheme.secondaryTextColor
        }

        Repeater {
            model: panel.permitted ? ["#FF0000", "#00FF00", "#0000FF", "#FF00FF", "#00FFFF", "#FFFF00"] : []

            Row {
                spacing: 8

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    color: modelData
                }

                Text {
                    text: qsTr("Image %1").arg(index + 1)
                    font.family: OrbicasterTheme.fontFamilyMain
                    font.pixelSize: 12
                    font.bold: true
                    color: OrbicasterTheme.primaryTextColor
                }
            }
        }

        Text {
            objectName: "downloadPermissionText"
            Layout.fillWidth: true
            visible: !panel.permitted
            wrapMode: Text.WordWrap
            text: qsTr("You don't have permission to download content from the canvas. Toggle pemissions on the host to allow downloading.")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 12
            color: OrbicasterTheme.primaryTextColor
        }

        Item { Layout.fillHeight: true }
    }
}
