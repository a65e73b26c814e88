import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A panel's flat command button. "action" invites a first use, "update" says that the next use
// changes what was sent already, "disabled" has nothing to act on yet.
Button {
    id: control

    property string buttonState: "action"

    readonly property color fillColor: buttonState === "update" ? OrbicasterTheme.positiveColor
                                     : buttonState === "disabled" ? OrbicasterTheme.neutralMediumLightColor
                                     : control.hovered ? Qt.lighter(OrbicasterTheme.primaryColor, OrbicasterTheme.buttonHighlightFactor)
                                     : OrbicasterTheme.primaryColor

    enabled: buttonState !== "disabled"
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    implicitWidth: 120
    implicitHeight: 30
    padding: 4

    background: Rectangle {
        radius: OrbicasterTheme.buttonCornerRadius
        color: control.fillColor

        Behavior on color {
            ColorAnimation { duration: 200 }
        }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.family: OrbicasterTheme.fontFamilyMain
        font.bold: true
        font.pixelSize: 10
        minimumPixelSize: 8
        fontSizeMode: Text.HorizontalFit
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: OrbicasterTheme.baseColor
    }
}
