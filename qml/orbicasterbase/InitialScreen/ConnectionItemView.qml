import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// One recent connection: the hub's name over its key and address. Hovered or selected, the row
// slides aside and offers to connect, to connect and share, or to forget the hub.
Item {
    id: root

    // An entry of the recent connections: "name", "key", "ip", "macAddress".
    property var entry: ({})
    property bool selected: false
    readonly property bool showActions: root.selected || hoverArea.containsMouse

    signal connectSelected()
    signal shareSelected()
    signal removeSelected()
    signal rowSelected(string key)

    width: 467
    height: 62

    // Holds the row's content, so that hovering its buttons still hovers the row.
    MouseArea {
        id: hoverArea
        anchors.fill: parent
        hoverEnabled: true
        onReleased: root.rowSelected(root.entry.key || "")

        Rectangle {
            anchors.fill: parent
            radius: OrbicasterTheme.buttonCornerRadius
            color: root.showActions ? OrbicasterTheme.hoverColor : "transparent"
        }

        Item {
            id: content
            width: parent.width
            height: parent.height
            x: root.showActions ? -50 : 0
            clip: false

            Behavior on x {
                SpringAnimation { spring: 3; damping: 0.3; epsilon: 0.25 }
            }

            Column {
                anchors.left: parent.left
                anchors.leftMargin: 60
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    objectName: "hubName"
                    width: parent.width
                    // The hub names itself: never markup.
                    textFormat: Text.PlainText
                    text: root.entry.name || ""
                    elide: Text.ElideRight
                    font.family: OrbicasterTheme.fontFamilyMain
                    font.pixelSize: 20
                    font.bold: true
                    color: OrbicasterTheme.primaryTextColor
                }

                Row {
                    spacing: 6

                    Text {
                        objectName: "hubKey"
                        textFormat: Text.PlainText
                        text: (root.entry.key || "").toUpperCase()
                        font.family: OrbicasterTheme.fontFamilyMain
                        font.pixelSize: 12
                        color: OrbicasterTheme.secondaryTextColor
                    }

                    Rectangle {
                        width: 1
                        height: 12
                        anchors.verticalCenter: parent.verticalCenter
                        color: OrbicasterTheme.dividerGray
                    }

                    Text {
                        objectName: "hubAddress"
                        textFormat: Text.PlainText
                        text: root.entry.ip || ""
                        font.family: OrbicasterTheme.fontFamilyMain
                        font.pixelSize: 12
                        color: OrbicasterTheme.secondaryTextColor
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 5
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            visible: root.showActions

            OcButton {
                objectName: "rowConnectButton"
                width: 70
                height: 30
                buttonText: qsTr("Connect")
                buttonTextColor: OrbicasterTheme.baseColor
                highlightedButtonTextColor: OrbicasterTheme.baseColor
                initialButtonColor: OrbicasterTheme.primaryColor
                highlightedButtonColor: OrbicasterTheme.secondaryColor
                onClicked: root.connectSelected()
            }

            OcButton {
                id: shareButton
                objectName: "rowShareButton"
                width: 70
                height: 30
                hoverEnabled: true
                buttonText: qsTr("Share")
                buttonTextColor: OrbicasterTheme.baseColor
                highlightedButtonTextColor: OrbicasterTheme.baseColor
                initialButtonColor: OrbicasterTheme.secondaryColor
                highlightedButtonColor: OrbicasterTheme.primaryColor
                onClicked: root.shareSelected()
                onHoveredChanged: {
                    if (hovered)
                        defaultSource.loadCaptureInfoFromDefault()
                }

                FeedSharingManager {
                    id: defaultSource
                }

                HoverTip {
                    objectName: "shareTextTip"
                    visible: shareButton.hovered && !defaultSource.defaultCaptureInfo
                    anchorToTop: true
                    tipString: qsTr("Click to Select Screen to Share")
                }

                // With a default source, the tip shows it live: what "Share" would cast.
                ToolTip {
                    objectName: "shareDefaultPreviewTip"
                    visible: shareButton.hovered && defaultSource.defaultCaptureInfo !== null
                    enabled: false
                    delay: HoverTipGlobal.disableHoverTipDelay ? 0 : 1000
                    x: (shareButton.width - width) / 2
                    y: -(height + 6)
                    padding: 8
                    contentItem: DeviceFeedHoverTipContent {
                    }
                    background: Rectangle {
                        color: OrbicasterTheme.hoverTipBackingColor
                        opacity: 0.85
                    }
                }
            }

            OcButton {
                objectName: "rowRemoveButton"
                width: 30
                height: 30
                buttonText: "\u00d7"
                buttonTextSize: 18
                buttonTextColor: OrbicasterTheme.negativeColor
                highlightedButtonTextColor: OrbicasterTheme.baseColor
                highlightedButtonColor: OrbicasterTheme.negativeColor
                Accessible.name: qsTr("Remove")
                onClicked: root.removeSelected()
            }
        }
    }
}
