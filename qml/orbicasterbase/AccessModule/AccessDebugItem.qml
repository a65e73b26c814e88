import QtQuick 2.15
import orbicasterbase 1.0

// One row of the debug overlay. Values can come from the hub, so they are shown as plain text.
Row {
    id: row

    property string title: ""
    property string value: ""

    spacing: 4

    Text {
        text: row.title + ":"
        textFormat: Text.PlainText
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 11
        font.bold: true
        color: OrbicasterTheme.primaryTextColor
    }

    Text {
        objectName: "debugValue"
        text: row.value
        textFormat: Text.PlainText
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 11
        color: OrbicasterTheme.primaryTextColor
    }
}
