import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A source's name under its preview: a checkable button with a glow while checked.
Button {
    id: control

    property string title: qsTr("Window Name")
    property real glowWidthFactor: 1.15
    property real glowHeightFactor: 1.15

    checkable: true
    implicitHeight: 30

    background: Item {
        Rectangle {
            objectName: "selectGlow"
            anchors.centerIn: parent
            width: parent.width * control.glowWidthFactor
            height: parent.height * control.glowHeightFactor
            radius: height / 2
            color: OrbicasterTheme.primaryColor
            opacity: 0.35
            visible: control.checked
        }
        Rectangle {
            anchors.fill: parent
            radius: OrbicasterTheme.buttonCornerRadius
            color: control.checked ? OrbicasterTheme.primaryColor
                                   : (control.hovered ? OrbicasterTheme.hoverColor : OrbicasterTheme.neutralMediumColor)
        }
    }

    contentItem: Text {
        text: control.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: OrbicasterTheme.primaryTextColor
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 12
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
