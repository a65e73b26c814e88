import QtQuick 2.15
import orbicasterbase 1.0

// A panel's title over a thin divider.
Column {
    id: header

    property alias text: title.text

    spacing: 6

    Text {
        id: title
        objectName: "panelHeaderTitle"
        width: header.width
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: OrbicasterTheme.primaryTextColor
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 18
        font.bold: true
    }

    Rectangle {
        width: header.width
        height: 1
        color: OrbicasterTheme.neutralMediumColor
    }
}
