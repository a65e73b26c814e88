import QtQuick 2.12
import orbicasterbase 1.0

// A header button: a filled label with a hover tip under it.
OcButton {
    id: button

    property string tipText: ""
    property color fillColor: OrbicasterTheme.primaryColor

    width: 95
    height: 25
    hoverEnabled: true
    boldText: true
    buttonTextSize: 11
    buttonTextColor: OrbicasterTheme.baseColor
    highlightedButtonTextColor: OrbicasterTheme.baseColor
    initialButtonColor: fillColor
    highlightedButtonColor: Qt.darker(fillColor, 1.2)

    HoverTip {
        tipString: button.tipText
        anchorToBottom: true
        anchorOffset: 4
        visible: button.hovered && button.tipText !== ""
    }
}
