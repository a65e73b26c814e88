import QtQuick 2.15
import QtQuick.Controls 2.15
import uiframework 1.0
import orbicasterbase 1.0

// BG and TEXT: each opens a grid of the drawing colours; picking one hands it to the panel.
Row {
    id: options

    signal sendBackGroundColor(color colour)
    signal sendFontColor(color colour)

    spacing: 6

    Repeater {
        model: [
            { "label": qsTr("BG"), "name": "backgroundColorButton", "start": 4, "background": true },
            { "label": qsTr("TEXT"), "name": "textColorButton", "start": 5, "background": false }
        ]

        Button {
            id: optionButton
            objectName: modelData.name
            property int chosen: modelData.start
            readonly property bool forBackground: modelData.background
            width: 40
            height: 30
            focusPolicy: Qt.NoFocus
            text: modelData.label
            background: Rectangle {
                radius: OrbicasterTheme.buttonCornerRadius
                color: optionButton.down || grid.opened ? OrbicasterTheme.secondaryColor : OrbicasterTheme.primaryColor
            }
            contentItem: Text {
                text: optionButton.text
                font.family: OrbicasterTheme.fontFamilyMain
                font.pixelSize: 10
                font.bold: true
                color: OrbicasterTheme.baseColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: grid.opened ? grid.close() : grid.open()

            Popup {
                id: grid
                objectName: modelData.name + "Grid"
                y: optionButton.height + 2
                padding: 4
                background: Rectangle {
                    color: OrbicasterTheme.baseColor
                    border.color: OrbicasterTheme.neutralMediumColor
                    radius: OrbicasterTheme.buttonCornerRadius
                }

                Grid {
                    rows: 2
                    columns: 9
                    spacing: 3

                    Repeater {
                        model: Theme.drawingColors

                        Rectangle {
                            objectName: "colorOption" + index
                            width: 18
                            height: 18
                            color: modelData
                            border.width: index === optionButton.chosen ? 2 : 1
                            border.color: index === optionButton.chosen ? OrbicasterTheme.primaryColor : OrbicasterTheme.neutralMediumColor

                            MouseArea {
                                anchors.fill: parent
                                onClicked: {
                                    optionButton.chosen = index
                                    grid.close()
                                    if (optionButton.forBackground)
                                        options.sendBackGroundColor(modelData)
                                    else
                                        options.sendFontColor(modelData)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
