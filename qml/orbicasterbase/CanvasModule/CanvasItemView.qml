import QtQuick 2.15
import orbicasterbase 1.0
import CanvasModuleController 1.0

// One app on the canvas. It stands where its canvas item says and is as large as the item's
// bounds; moving and resizing write the item, whose change records the undo stack keeps. A
// gesture coalesces from its first movement to its release, so it is one undo step, and a click
// that moves nothing only selects. An unselected app takes the whole of itself for that; a
// selected one leaves its inside to the app (typing, drawing) and is moved by its grip bar,
// resized by its corner handle and removed by the grip's close button.
Item {
    id: itemView
    objectName: "canvasItemView"

    // The view's list of canvas items and this app's row in it, and the canvas the gestures
    // measure against.
    property QtObject listModel: null
    property int row: -1
    property Item canvasArea: parent

    readonly property QtObject controller: CanvasModuleController.canvasController
    // A delegate being torn down has no row any more: it lets go of its item rather than ask the
    // list for row -1.
    readonly property QtObject canvasItem: listModel && row >= 0 ? listModel.object(row) : null
    readonly property bool selected: canvasItem ? canvasItem.selected : false
    readonly property string itemType: canvasItem ? canvasItem.itemType : ""

    readonly property real minimumSide: 40
    readonly property real gripHeight: 22

    // The app files the canvas knows; any other type shows an empty frame.
    readonly property var appFiles: ({ "NoteApp": "NoteApp.qml", "SketchApp": "SketchApp.qml" })

    x: canvasItem ? canvasItem.position.x : 0
    y: canvasItem ? canvasItem.position.y : 0
    width: canvasItem ? canvasItem.bounds.width : 0
    height: canvasItem ? canvasItem.bounds.height : 0
    z: selected ? 1 : 0

    QtObject {
        id: gesture

        // "move" or "resize" while a button is down on the app, its grip or its handle.
        property string kind: ""
        // The leaf that coalesces once the gesture moves: the position's or the bounds'.
        property QtObject coalescing: null
        property point pressPoint
        property point startPosition
        property rect startBounds

        function begin(kindOfGesture, area, mouse) {
            if (!itemView.canvasItem)
                return;
            kind = kindOfGesture;
            coalescing = null;
            pressPoint = area.mapToItem(itemView.canvasArea, mouse.x, mouse.y);
            startPosition = itemView.canvasItem.position;
            startBounds = itemView.canvasItem.bounds;
        }

        function move(area, mouse) {
            if (kind === "" || !itemView.canvasItem)
                return;
            const point = area.mapToItem(itemView.canvasArea, mouse.x, mouse.y);
            const dx = point.x - pressPoint.x;
            const dy = point.y - pressPoint.y;
            if (coalescing === null) {
                if (Math.abs(dx) < Qt.styleHints.startDragDistance && Math.abs(dy) < Qt.styleHints.startDragDistance)
                    return;
                coalescing = kind === "move" ? itemView.canvasItem.positionMapper : itemView.canvasItem.boundsMapper;
                coalescing.coalesce = true;
            }
            if (kind === "move") {
                itemView.canvasItem.position = Qt.point(startPosition.x + dx, startPosition.y + dy);
            } else {
                itemView.canvasItem.bounds = Qt.rect(startBounds.x, startBounds.y,
                                                     Math.max(itemView.minimumSide, startBounds.width + dx),
                                                     Math.max(itemView.minimumSide, startBounds.height + dy));
            }
        }

        // A release ends the gesture; a click on the app or its grip that moved nothing toggles
        // the selection.
        function end(clicked) {
            if (kind === "")
                return;
            const moved = coalescing !== null;
            const toggles = clicked && !moved && kind === "move";
            if (moved)
                coalescing.coalesce = false;
            kind = "";
            coalescing = null;
            if (toggles && itemView.canvasItem) {
                itemView.canvasItem.selected = !itemView.canvasItem.selected;
                itemView.controller.deselectAllCanvasItemsExcept(itemView.canvasItem.uuid);
            }
        }
    }

    Rectangle {
        objectName: "canvasItemShadow"
        anchors.fill: parent
        anchors.margins: -1
        color: "transparent"
        border.color: OrbicasterTheme.neutralMediumLightColor
        border.width: 1
    }

    Loader {
        id: appLoader
        objectName: "canvasAppLoader"
        anchors.fill: parent
        source: itemView.appFiles[itemView.itemType] !== undefined
                ? Qt.resolvedUrl(itemView.appFiles[itemView.itemType]) : ""
    }

    // Over the app while it is not selected: the whole app moves and selects.
    MouseArea {
        id: moveArea
        objectName: "canvasItemMoveArea"
        anchors.fill: parent
        enabled: !itemView.selected
        preventStealing: true
        onPressed: function(mouse) { gesture.begin("move", moveArea, mouse); }
        onPositionChanged: function(mouse) { gesture.move(moveArea, mouse); }
        onReleased: gesture.end(true)
        onCanceled: gesture.end(false)
    }

    Rectangle {
        objectName: "canvasItemSelectionFrame"
        anchors.fill: parent
        anchors.margins: -2
        visible: itemView.selected
        color: "transparent"
        border.color: OrbicasterTheme.primaryColor
        border.width: 2
    }

    Rectangle {
        id: grip
        objectName: "canvasItemGrip"
        visible: itemView.selected
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.top
        anchors.leftMargin: -2
        anchors.rightMargin: -2
        height: itemView.gripHeight
        color: OrbicasterTheme.primaryColor

        MouseArea {
            id: gripArea
            objectName: "canvasItemGripArea"
            anchors.fill: parent
            preventStealing: true
            onPressed: function(mouse) { gesture.begin("move", gripArea, mouse); }
            onPositionChanged: function(mouse) { gesture.move(gripArea, mouse); }
            onReleased: gesture.end(true)
            onCanceled: gesture.end(false)
        }

        ThemedSVGButton {
            objectName: "canvasItemRemoveButton"
            anchors.right: parent.right
            anchors.rightMargin: 3
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            imageSource: OrbicasterTheme.closeCanvasButton
            style: ({ "primary": { "fill": OrbicasterTheme.baseColor }, "base": { "fill": OrbicasterTheme.primaryColor } })
            Accessible.name: qsTr("Remove")
            onClicked: {
                if (itemView.canvasItem)
                    itemView.controller.removeItem(itemView.canvasItem.uuid);
            }
        }
    }

    Rectangle {
        objectName: "canvasItemResizeHandle"
        visible: itemView.selected
        anchors.horizontalCenter: parent.right
        anchors.verticalCenter: parent.bottom
        width: 14
        height: 14
        radius: 2
        color: OrbicasterTheme.primaryColor
        border.color: OrbicasterTheme.baseColor
        border.width: 1

        MouseArea {
            id: resizeArea
            objectName: "canvasItemResizeArea"
            anchors.fill: parent
            anchors.margins: -4
            preventStealing: true
            cursorShape: Qt.SizeFDiagCursor
            onPressed: function(mouse) { gesture.begin("resize", resizeArea, mouse); }
            onPositionChanged: function(mouse) { gesture.move(resizeArea, mouse); }
            onReleased: gesture.end(false)
            onCanceled: gesture.end(false)
        }
    }

    // A gesture cut short by the app leaving (undo, remove) still closes its undo entry.
    Component.onDestruction: gesture.end(false)
}
