import QtQuick 2.15
import orbicasterbase 1.0

// One square mode button of the canvas view, with its name as a hover tip.
ThemedSVGButton {
    id: button

    property string tipText: ""
    property real iconRatio: 0.8

    width: 25
    height: 25
    checkable: true
    hoverEnabled: true
    // The icon takes iconRatio of the square; the rest is padding.
    padding: width * (1 - iconRatio) / 2
    style: checked ? ({ "primary": { "fill": OrbicasterTheme.baseColor } }) : ({})
    Accessible.name: tipText

    background: Rectangle {
        radius: OrbicasterTheme.buttonCornerRadius
        color: button.checked ? OrbicasterTheme.secondaryColor
                              : button.hovered ? OrbicasterTheme.hoverColor : "transparent"
    }

    HoverTip {
        visible: button.hovered && button.tipText !== ""
        tipString: button.tipText
        anchorToBottom: true
        anchorOffset: 5
    }
}
