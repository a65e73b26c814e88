import QtQuick 2.15
import orbicasterbase 1.0
import CanvasModuleController 1.0

// The canvas's buttons: add a note or a sketch, undo, redo.
Row {
    id: controls
    objectName: "canvasControls"

    readonly property QtObject controller: CanvasModuleController.canvasController

    // As wide as its label, whatever the language.
    component CanvasButton: OcButton {
        width: label.implicitWidth + 20
        height: 25
        boldText: true
        buttonTextSize: 11
        label.font.family: OrbicasterTheme.fontFamilyMain
        buttonTextColor: OrbicasterTheme.baseColor
        highlightedButtonTextColor: OrbicasterTheme.baseColor
        initialButtonColor: OrbicasterTheme.primaryColor
        highlightedButtonColor: Qt.darker(OrbicasterTheme.primaryColor, 1.2)
        Accessible.name: buttonText
    }

    spacing: OrbicasterTheme.moduleMargin / 2

    CanvasButton {
        objectName: "addNoteAppButton"
        buttonText: qsTr("Add Note App")
        onClicked: controls.controller.addAppWithType("NoteApp")
    }

    CanvasButton {
        objectName: "addSketchAppButton"
        buttonText: qsTr("Add Sketch App")
        onClicked: controls.controller.addAppWithType("SketchApp")
    }

    CanvasButton {
        objectName: "undoButton"
        buttonText: qsTr("Undo")
        onClicked: controls.controller.undoStack.undo()
    }

    CanvasButton {
        objectName: "redoButton"
        buttonText: qsTr("Redo")
        onClicked: controls.controller.undoStack.redo()
    }
}
