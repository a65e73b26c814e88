import QtQuick 2.15
import orbicasterbase 1.0

// The gear that opens the settings dialog the root item hands it.
ThemedSVGButton {
    id: button

    property var settingsDialog: null

    width: 15
    height: 15
    hoverEnabled: true
    imageSource: OrbicasterTheme.settingsPath
    onClicked: {
        if (settingsDialog)
            settingsDialog.open()
    }

    HoverTip {
        visible: button.hovered
        tipString: qsTr("Settings")
        anchorToBottom: true
    }
}
