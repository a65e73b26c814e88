import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import CanvasModuleController 1.0

// The canvas at its own size, scrolled with its scroll bars where the module is smaller. Dragging
// on the canvas moves apps, never the canvas, so the view itself does not flick. It tells the
// model how large the canvas is and which part of it shows, which is where new apps go.
Item {
    id: view
    objectName: "canvasView"

    readonly property QtObject controller: CanvasModuleController.canvasController
    readonly property QtObject canvasModel: controller ? controller.canvasModel : null

    clip: true

    Flickable {
        id: flickable
        objectName: "canvasFlickable"
        anchors.fill: parent
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: canvasArea.width
        contentHeight: canvasArea.height

        ScrollBar.horizontal: ScrollBar {
            policy: flickable.contentWidth > flickable.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ScrollBar.vertical: ScrollBar {
            policy: flickable.contentHeight > flickable.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Rectangle {
            id: canvasArea
            objectName: "canvasArea"
            width: OrbicasterTheme.canvasUnscaledWidth
            height: width / OrbicasterTheme.canvasAspectRatio
            gradient: Gradient {
                GradientStop { position: 0; color: OrbicasterTheme.canvasTopGradientColor }
                GradientStop { position: 1; color: OrbicasterTheme.canvasBottomGradientColor }
            }

            // Declared before the apps, so it only gets the taps that no app takes.
            MouseArea {
                objectName: "canvasBackgroundArea"
                anchors.fill: parent
                onClicked: {
                    if (view.controller)
                        view.controller.deselectAllCanvasItems();
                }
            }

            Repeater {
                objectName: "canvasItemRepeater"
                model: view.canvasModel ? view.canvasModel.groupItems : null

                CanvasItemView {
                    listModel: view.canvasModel.groupItems
                    row: index
                    canvasArea: canvasArea
                }
            }
        }
    }

    Binding {
        target: view.canvasModel
        property: "canvasSize"
        when: view.canvasModel !== null
        value: Qt.size(canvasArea.width, canvasArea.height)
    }

    // The visible part as fractions of the canvas.
    Binding {
        target: view.canvasModel
        property: "viewportRect"
        when: view.canvasModel !== null && canvasArea.width > 0 && canvasArea.height > 0
        value: Qt.rect(flickable.contentX / canvasArea.width, flickable.contentY / canvasArea.height,
                       Math.min(1, flickable.width / canvasArea.width),
                       Math.min(1, flickable.height / canvasArea.height))
    }
}
