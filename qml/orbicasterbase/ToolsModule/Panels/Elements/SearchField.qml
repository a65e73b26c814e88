import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A search line with a button that clears it.
TextField {
    id: field

    placeholderText: qsTr("Search Canvas")
    selectByMouse: true
    rightPadding: clearButton.width + 8
    font.family: OrbicasterTheme.fontFamilyMain

    ThemedSVGButton {
        id: clearButton
        objectName: "searchClearButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        visible: field.text !== ""
        imageSource: OrbicasterTheme.closeCanvasButton
        onClicked: field.clear()
    }
}
