import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A text field with centred text on the theme's backing. Its placeholder stays while the field is
// empty, also with the keyboard in it: the controls' own placeholder hides in a focused centred
// field, and the fields of the connection screens take the keyboard as soon as they show, so the
// user would never read what to type.
TextField {
    id: field

    horizontalAlignment: TextInput.AlignHCenter
    verticalAlignment: TextInput.AlignVCenter
    font.family: OrbicasterTheme.fontFamilyMain
    font.pixelSize: 14
    color: OrbicasterTheme.primaryTextColor
    selectByMouse: true
    // The controls' placeholder is replaced by the one below.
    placeholderTextColor: "transparent"

    background: Rectangle {
        radius: OrbicasterTheme.buttonCornerRadius
        color: OrbicasterTheme.baseColor
        border.width: 1
        border.color: field.activeFocus ? OrbicasterTheme.primaryColor : OrbicasterTheme.neutralMediumLightColor
    }

    Text {
        objectName: "placeholder"
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        visible: field.length === 0 && field.preeditText.length === 0
        text: field.placeholderText
        textFormat: Text.PlainText
        font: field.font
        color: Qt.rgba(field.color.r, field.color.g, field.color.b, 0.5)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
