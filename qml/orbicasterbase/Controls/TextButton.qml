import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A button that is only its text: the text shrinks to fit the button, and pressing dims it.
Button {
    id: control

    property real initialButtonTransparency: 1
    property real highlightedButtonTransparency: 0.6
    property alias backgroundColor: backgroundRect.color
    property alias buttonText: buttonLabel.text
    property alias buttonTextColor: buttonLabel.color
    property alias maxFontSize: buttonLabel.font.pixelSize
    property alias horizontalAlignment: buttonLabel.horizontalAlignment
    property alias verticalAlignment: buttonLabel.verticalAlignment
    property alias radius: backgroundRect.radius
    property alias family: buttonLabel.font.family

    implicitWidth: 100
    implicitHeight: 80
    padding: 0

    background: Rectangle {
        id: backgroundRect
        color: "#00000000"
        opacity: control.down ? control.highlightedButtonTransparency : control.initialButtonTransparency
    }

    contentItem: Text {
        id: buttonLabel
        text: "Button"
        color: "white"
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 25
        fontSizeMode: Text.Fit
        minimumPixelSize: 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: control.down ? control.highlightedButtonTransparency : control.initialButtonTransparency
    }
}
