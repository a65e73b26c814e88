import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A note: a white card to type on.
Rectangle {
    objectName: "noteApp"
    color: OrbicasterTheme.noteWhiteColor

    TextArea {
        objectName: "noteTextArea"
        anchors.fill: parent
        anchors.margins: 2
        wrapMode: TextEdit.Wrap
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 11
        color: OrbicasterTheme.noteBlackColor
        background: null
    }
}
