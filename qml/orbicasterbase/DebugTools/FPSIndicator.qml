import QtQuick 2.12
import orbicasterbase 1.0

// The window's frame rate, measured by a spinner that turns while the switch is on: every
// rotation change is one frame drawn. Loaded only while the setting asks for it.
Loader {
    id: fpsLoader
    objectName: "fpsIndicator"

    active: Settings.showWindowFrameRate
    visible: active

    sourceComponent: Row {
        id: fpsRow

        property int frames: 0
        property int fps: 0
        property int average: 0
        property int frameSum: 0
        property int ticks: 0

        spacing: 5
        height: OrbicasterTheme.debugToolHeight

        DebugPropertyToggle {
            id: fpsSwitch
            objectName: "fpsSwitch"
            active: true
            label: "FPS"
            highlightWhenChecked: true
            onClicked: checked = !checked
        }

        Rectangle {
            id: spinner
            width: OrbicasterTheme.debugToolHeight * 0.8
            height: width
            anchors.verticalCenter: parent.verticalCenter
            visible: fpsSwitch.checked
            color: "transparent"
            border.color: OrbicasterTheme.primaryColor
            border.width: 2
            radius: width / 2

            Rectangle {
                width: 2
                height: parent.height / 2
                anchors.horizontalCenter: parent.horizontalCenter
                color: OrbicasterTheme.primaryColor
            }

            // Not an animator: the frame count needs the property to change on the GUI thread.
            NumberAnimation on rotation {
                from: 0
                to: 360
                duration: 800
                loops: Animation.Infinite
                running: fpsSwitch.checked
            }

            onRotationChanged: fpsRow.frames++
        }

        Timer {
            interval: 2000
            repeat: true
            running: fpsSwitch.checked
            onTriggered: {
                fpsRow.fps = fpsRow.frames / 2
                fpsRow.frameSum += fpsRow.frames
                fpsRow.frames = 0
                fpsRow.ticks++
                if (fpsRow.ticks % 3 === 0) {
                    fpsRow.average = fpsRow.frameSum / (2 * 3)
                    fpsRow.frameSum = 0
                }
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: fpsSwitch.checked
            text: "Ø " + fpsRow.average + " | " + fpsRow.fps + " fps"
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 11
            color: OrbicasterTheme.primaryTextColor
        }
    }
}
