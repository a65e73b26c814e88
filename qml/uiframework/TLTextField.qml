import QtQuick 2.15
import QtQuick.Controls 2.15

// A single-line text field on a plain white backing.
TextField {
    id: field

    font.pixelSize: 18
    selectByMouse: true
    leftPadding: 10
    rightPadding: 10
    color: "#222222"
    placeholderTextColor: "#8c8c8c"

    background: Rectangle {
        color: "#ffffff"
        radius: 4
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? "#1c6fd6" : "#c9c9c9"
    }
}
