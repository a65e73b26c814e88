import QtQuick 2.15
import orbicasterbase 1.0
import "../MainBoard"
import "Panels/Elements"

// The card a tools entry opens beside the menu: it knows the entry it belongs to and closes with
// its own button.
ModuleBacking {
    id: panel

    property string identifier: ""
    property int tightness: 10
    // Its height as a share of its width, within the room the tools module has.
    property real heightFactor: 1

    signal closePanel(string identifier)

    PanelCloseButton {
        objectName: "panelCloseButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: panel.tightness / 2
        z: 1
        onClicked: panel.closePanel(panel.identifier)
    }
}
