import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A panel's multi-line text box.
TextArea {
    id: area

    property color backgroundColor: OrbicasterTheme.baseColor

    font.family: OrbicasterTheme.fontFamilyMain
    font.pixelSize: 13
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    textFormat: TextEdit.PlainText
    color: OrbicasterTheme.primaryTextColor

    background: Rectangle {
        color: area.backgroundColor
        border.width: 1
        border.color: area.activeFocus ? OrbicasterTheme.primaryColor : OrbicasterTheme.neutralMediumColor
        radius: OrbicasterTheme.buttonCornerRadius
    }
}
