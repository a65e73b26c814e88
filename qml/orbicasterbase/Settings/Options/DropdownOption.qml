import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A row with a list of choices; activated tells of a choice the user made.
BaseOption {
    id: option

    property alias selections: comboBox.model
    property alias currentIndex: comboBox.currentIndex
    property alias control: comboBox

    signal activated(int index)

    controlHovered: comboBox.hovered

    ComboBox {
        id: comboBox
        objectName: "optionDropdown"
        anchors.fill: parent
        hoverEnabled: true
        font.family: OrbicasterTheme.fontFamilyMain
        font.pixelSize: 12
        onActivated: option.activated(index)

        delegate: ItemDelegate {
            objectName: "choice " + modelData
            width: comboBox.width
            text: modelData
            font: comboBox.font
            highlighted: comboBox.highlightedIndex === index
        }

        indicator: Canvas {
            x: comboBox.width - width - comboBox.rightPadding
            y: comboBox.topPadding + (comboBox.availableHeight - height) / 2
            width: 10
            height: 6
            property color fill: OrbicasterTheme.secondaryTextColor
            onFillChanged: requestPaint()
            onPaint: {
                const context = getContext("2d");
                context.reset();
                context.fillStyle = fill;
                context.beginPath();
                context.moveTo(0, 0);
                context.lineTo(width, 0);
                context.lineTo(width / 2, height);
                context.closePath();
                context.fill();
            }
        }
    }
}
