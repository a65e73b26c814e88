import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import orbicasterbase 1.0
import DefaultsAccess 1.0

// The settings dialog's content: the title with its close button, the tabs, the page of the
// chosen tab and the version below.
Item {
    id: view

    property alias currentIndex: pages.currentIndex
    readonly property int generalIndex: 0
    readonly property int accountIndex: 1
    readonly property int audioIndex: 2
    readonly property int shortcutsIndex: 3
    readonly property int betaIndex: 4
    readonly property int debugIndex: 5
    // Read again each time the dialog opens: a user switches them on in the settings file.
    property bool experimentalSettingsEnabled: Defaults.getBoolDefault("enableExperimentalSettings")
    property bool debugSettingsEnabled: Defaults.getBoolDefault("enableDebugSettings")

    signal closeRequested()
    signal shareDefaultScreenRequested()
    signal audioRoutingInstallRequested()

    function readOptionalTabs() {
        experimentalSettingsEnabled = Defaults.getBoolDefault("enableExperimentalSettings")
        debugSettingsEnabled = Defaults.getBoolDefault("enableDebugSettings")
        if (!tabShown(currentIndex))
            currentIndex = generalIndex
    }

    // Whether the tab of a page is offered; the tab items themselves read as hidden while the
    // dialog's content waits for its opening to end.
    function tabShown(index) {
        switch (index) {
        case audioIndex: return audioSettings.available
        case betaIndex: return experimentalSettingsEnabled
        case debugIndex: return debugSettingsEnabled
        }
        return true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        SettingsTitle {
            Layout.fillWidth: true

            AbstractButton {
                id: closeButton
                objectName: "settingsCloseButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                onClicked: view.closeRequested()

                Repeater {
                    model: [45, -45]
                    Rectangle {
                        anchors.centerIn: parent
                        width: 14
                        height: 2
                        rotation: modelData
                        color: closeButton.hovered ? OrbicasterTheme.primaryColor : OrbicasterTheme.neutralDarkColor
                    }
                }
            }
        }

        Row {
            Layout.fillWidth: true
            ButtonGroup { id: tabGroup }

            SettingsTabButton {
                id: generalTab
                objectName: "generalTab"
                text: qsTr("General")
                ButtonGroup.group: tabGroup
                checked: view.currentIndex === view.generalIndex
                onClicked: view.currentIndex = view.generalIndex
            }
            SettingsTabButton {
                id: accountTab
                objectName: "accountTab"
                text: qsTr("Account")
                ButtonGroup.group: tabGroup
                checked: view.currentIndex === view.accountIndex
                onClicked: view.currentIndex = view.accountIndex
            }
            SettingsTabButton {
                id: audioTab
                objectName: "audioTab"
                text: qsTr("Audio")
                visible: view.tabShown(view.audioIndex)
                ButtonGroup.group: tabGroup
                checked: view.currentIndex === view.audioIndex
                onClicked: view.currentIndex = view.audioIndex
            }
            SettingsTabButton {
                id: shortcutsTab
                objectName: "shortcutsTab"
                text: qsTr("Shortcuts")
                ButtonGroup.group: tabGroup
                checked: view.currentIndex === view.shortcutsIndex
                onClicked: view.currentIndex = view.shortcutsIndex
            }
            SettingsTabButton {
                id: betaTab
                objectName: "betaTab"
                text: qsTr("Beta")
                optional: true
                visible: view.tabShown(view.betaIndex)
                ButtonGroup.group: tabGroup
                checked: view.currentIndex === view.betaIndex
                onClicked: view.currentIndex = view.betaIndex
            }
            SettingsTabButton {
                id: debugTab
                objectName: "debugTab"
                text: qsTr("Debug")
                optional: true
                visible: view.tabShown(view.debugIndex)
                ButtonGroup.group: tabGroup
                checked: view.currentIndex === view.debugIndex
                onClicked: view.currentIndex = view.debugIndex
            }
        }

        StackLayout {
            id: pages
            objectName: "settingsPages"
            Layout.fillWidth: true
            Layout.fillHeight: true

            GeneralSettings {
                objectName: "generalSettings"
                onShareDefaultScreenRequested: view.shareDefaultScreenRequested()
            }
            UserRegistrationForm {
                objectName: "userRegistrationForm"
            }
            AudioSettings {
                id: audioSettings
                objectName: "audioSettings"
                onAudioRoutingInstallRequested: view.audioRoutingInstallRequested()
            }
            ShortcutSettings {
                objectName: "shortcutSettings"
            }
            ExperimentalSettings {
                objectName: "experimentalSettings"
            }
            DebugSettings {
                objectName: "debugSettings"
            }
        }

        Text {
            objectName: "settingsVersion"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            text: qsTr("Version %1").arg(Qt.application.version)
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 8
            color: OrbicasterTheme.secondaryTextColor
        }
    }
}
