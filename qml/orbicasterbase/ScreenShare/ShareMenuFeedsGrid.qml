import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import crossroom 1.0

// The sources of one type in three columns. Single mode: a click picks one source, a double click
// picks and shares it. Multiple mode: each click toggles a source, in the order of the clicks.
GridView {
    id: grid

    property var selection: []
    property bool multiple: false
    // Preselected when a cell appears while nothing is chosen.
    property QtObject preferredCapture: null

    signal selectionEdited(var captures)
    signal shareNow()

    function contains(capture) {
        return selection.indexOf(capture) >= 0
    }

    function isPreferred(capture) {
        return capture !== null && preferredCapture !== null && capture.name === preferredCapture.name
               && capture.type === preferredCapture.type
    }

    // Cells made earlier (the sources are kept between openings) do not preselect again.
    function preselect() {
        if (selection.length > 0 || !model)
            return
        for (var row = 0; row < count; ++row) {
            var capture = model.object(row)
            if (isPreferred(capture)) {
                selectionEdited([capture])
                return
            }
        }
    }

    function toggle(capture) {
        var next = selection.slice()
        var at = next.indexOf(capture)
        if (at >= 0)
            next.splice(at, 1)
        else
            next.push(capture)
        selectionEdited(next)
    }

    clip: true
    cellWidth: width / 3
    cellHeight: cellWidth * 0.7

    delegate: Item {
        id: cell

        readonly property QtObject capture: grid.model ? grid.model.object(index) : null

        objectName: "feedCell"
        width: grid.cellWidth
        height: grid.cellHeight

        Component.onCompleted: {
            if (grid.selection.length === 0 && grid.isPreferred(capture))
                grid.selectionEdited([capture])
        }

        Rectangle {
            anchors.fill: parent
            anchors.margins: 5
            color: OrbicasterTheme.neutralDarkColor
            radius: OrbicasterTheme.moduleCornerRadius

            DeviceFeedItem {
                objectName: "feedCellPreview"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: selectButton.top
                anchors.margins: 4
                alignment: Item.Top
                captureInfo: cell.capture
            }

            ContentSelectButton {
                id: selectButton
                objectName: "feedSelectButton"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                title: cell.capture ? cell.capture.name : ""
                checkable: false
                checked: cell.capture !== null && grid.contains(cell.capture)
                visible: !grid.multiple
                onClicked: grid.selectionEdited([cell.capture])
                onDoubleClicked: {
                    grid.selectionEdited([cell.capture])
                    grid.shareNow()
                }
            }

            ContentMultiSelectButton {
                objectName: "feedMultiSelectButton"
                anchors.fill: selectButton
                title: selectButton.title
                checkable: false
                checked: selectButton.checked
                visible: grid.multiple
                onClicked: grid.toggle(cell.capture)
            }
        }
    }
}
