import QtQuick 2.12
import QtQuick.Layouts 1.13
import orbicasterbase 1.0
// Qualified: the folder also holds the file of the Settings singleton.
import "../Settings" as SettingsScreens

// The session board's top bar: the session's actions on the left, the hub in the middle and the
// panels to bring back on the right, then the managed meeting and the settings.
Item {
    id: header
    objectName: "header"

    property Item root: null
    // Room kept free at the right edge for what the root item lays over the header.
    property real trailingInset: 0

    implicitHeight: OrbicasterTheme.headerHeight

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: OrbicasterTheme.moduleMargin
        anchors.rightMargin: OrbicasterTheme.moduleMargin + header.trailingInset
        spacing: OrbicasterTheme.moduleMargin

        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true

            ButtonContainer {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                root: header.root
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true

            OCInfoContainer {
                anchors.centerIn: parent
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true

            ToolsContainer {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        ManagedVCButton {
            Layout.alignment: Qt.AlignVCenter
        }

        SettingsScreens.SettingsButton {
            objectName: "headerSettingsButton"
            Layout.preferredWidth: 15
            Layout.preferredHeight: 15
            Layout.alignment: Qt.AlignVCenter
            settingsDialog: header.root ? header.root.settingsWindow : null
        }
    }
}
