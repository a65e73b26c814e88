import QtQuick 2.15
import orbicasterbase 1.0

// One row of a settings page: the description at the left, the row's control in the slot at the
// right, a divider below, and the row's hover tip while the pointer is over it.
Item {
    id: option

    property string descriptionString: ""
    property bool dividerVisible: true
    property int optionMargin: 12
    property bool defaultStartState: false
    property real optionWidth: width / 3
    property bool controlHovered: false
    readonly property bool hovered: hoverArea.containsMouse || controlHovered
    property alias hoverArea: hoverArea
    property string hoverTipText: ""
    property alias optionSlot: optionSlot
    default property alias optionContent: optionSlot.data

    signal optionSelection(bool checked)

    implicitHeight: 40

    Rectangle {
        anchors.fill: parent
        color: OrbicasterTheme.hoverColor
        visible: option.hovered
    }

    // Takes no button, so the controls in the slot keep their clicks.
    MouseArea {
        id: hoverArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    Text {
        objectName: "optionDescription"
        anchors.left: parent.left
        anchors.leftMargin: option.optionMargin
        anchors.right: optionSlot.left
        anchors.rightMargin: option.optionMargin
        anchors.verticalCenter: parent.verticalCenter
        text: option.descriptionString
        elide: Text.ElideRight
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 12
        color: OrbicasterTheme.primaryTextColor
    }

    Item {
        id: optionSlot
        objectName: "optionSlot"
        anchors.right: parent.right
        anchors.rightMargin: option.optionMargin
        anchors.verticalCenter: parent.verticalCenter
        width: option.optionWidth
        height: option.height * 0.7
    }

    Rectangle {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: OrbicasterTheme.dividerGray
        visible: option.dividerVisible
    }

    HoverTip {
        objectName: "optionHoverTip"
        visible: option.hovered && option.hoverTipText !== ""
        tipString: option.hoverTipText
        anchorToBottom: true
        maxWidth: option.width * 0.8
    }
}
