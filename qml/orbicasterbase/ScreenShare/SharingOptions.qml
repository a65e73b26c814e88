import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// The choice's name and the buttons and switches that decide how it is shared.
Column {
    id: options

    property var selection: []
    property bool collapsed: false
    property alias dontAskAgain: dontAskAgainBox.checked
    property alias castChildWindows: childWindowsBox.checked
    property alias multiple: multipleSwitch.checked

    signal share()
    signal cancel()

    spacing: 8

    readonly property QtObject features: OrbicasterClientManager.supportedFeatures
    readonly property QtObject casting: OrbicasterClientManager.castingComponent

    Text {
        objectName: "selectedName"
        width: parent.width
        text: options.selection.length > 1 ? qsTr("Multiple")
                                           : (options.selection.length === 1 ? options.selection[0].name : "")
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: OrbicasterTheme.primaryTextColor
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 14
    }

    Row {
        spacing: 8

        TextBackgroundButton {
            objectName: "shareSelectionButton"
            width: 90
            height: 30
            text: ScreenShareGlobal.shareScreenFromSettings ? qsTr("Update") : qsTr("Share")
            enabled: options.selection.length > 0
            onClicked: options.share()
        }

        TextBackgroundButton {
            objectName: "cancelShareButton"
            width: 90
            height: 30
            text: qsTr("Cancel")
            onClicked: options.cancel()
        }
    }

    CheckBox {
        id: dontAskAgainBox
        objectName: "dontAskAgainBox"
        width: parent.width
        text: qsTr("Don’t ask again (share this screen automatically next time)")
        visible: !ScreenShareGlobal.shareScreenFromSettings && !options.multiple
    }

    Switch {
        id: multipleSwitch
        objectName: "selectMultipleSwitch"
        text: qsTr("Select Multiple")
        visible: (options.features ? options.features.multiFeedShareEnabled : false)
                 && Settings.enableMultiWindowShareSelection
                 && !ScreenShareGlobal.shareScreenFromSettings && !options.collapsed
    }

    CheckBox {
        id: childWindowsBox
        objectName: "castChildWindowsBox"
        text: qsTr("Cast all child windows")
        visible: (options.casting ? options.casting.childWindowsSupported : false)
                 && (options.features ? options.features.janusCastingEnabled : false)
    }
}
