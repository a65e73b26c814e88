import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// The source types: screens, windows or camera inputs, as the capture types 0, 1 and 2.
Row {
    id: picker

    property int captureType: 0
    signal typeClicked()

    spacing: 10

    ButtonGroup {
        id: typeGroup
    }

    Repeater {
        model: [
            {"title": qsTr("Screens"), "feed": "screen", "name": "screensTypeButton"},
            {"title": qsTr("Windows"), "feed": "window", "name": "windowsTypeButton"},
            {"title": qsTr("Devices"), "feed": "camera", "name": "devicesTypeButton"}
        ]

        ContentSelectButton {
            objectName: modelData.name
            title: modelData.title
            width: 100
            checked: index === 0
            ButtonGroup.group: typeGroup
            onClicked: {
                picker.captureType = index
                OrbicasterClientManager.feedType = modelData.feed
                picker.typeClicked()
            }
        }
    }
}
