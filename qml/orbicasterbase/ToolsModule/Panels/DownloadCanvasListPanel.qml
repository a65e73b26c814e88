import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import orbicasterbase 1.0
import CloudCanvas 1.0
import ".."
import "Elements"

// The cloud canvases of the registered addresses: the search line narrows the list by name, a
// row opens its canvas on the hub, the cross beside it deletes the canvas, and a name below
// creates one. The panel's client lives as long as the session view.
SubmenuPanel {
    id: panel

    readonly property alias client: client
    readonly property QtObject sessionManager: client.updatesManager ? client.updatesManager.sessionManager : null

    function createCanvas() {
        if (!sessionManager)
            return
        sessionManager.createNewCanvas(nameField.text)
        nameField.clear()
    }

    identifier: "downloadCanvasList"

    CloudCanvasClientController {
        id: client
    }

    Binding {
        target: panel.sessionManager
        property: "filter"
        value: searchField.text
        when: panel.sessionManager !== null
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.tightness
        anchors.topMargin: panel.tightness + 15
        spacing: 8

        PanelHeader {
            Layout.fillWidth: true
            text: qsTr("Canvas List")
        }

        SearchField {
            id: searchField
            objectName: "canvasSearchField"
            Layout.fillWidth: true
        }

        Text {
            Layout.fillWidth: true
            text: qsTr("Select a canvas to open session:")
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 12
            color: OrbicasterTheme.secondaryTextColor
        }

        ListView {
            id: list
            objectName: "canvasList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: panel.sessionManager ? panel.sessionManager.filteredCanvasList : null

            delegate: Item {
                id: row
                objectName: "canvasRow"
                readonly property string canvasName: model.name
                readonly property string canvasIdentifier: model.uuid
                width: list.width
                height: 28

                Button {
                    id: openButton
                    objectName: "canvasOpenButton"
                    anchors.left: parent.left
                    anchors.right: removeButton.left
                    anchors.rightMargin: 6
                    height: parent.height
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    onClicked: panel.sessionManager.openCanvas(row.canvasIdentifier)
                    background: Rectangle {
                        color: openButton.hovered ? OrbicasterTheme.hoverColor : "transparent"
                        radius: OrbicasterTheme.buttonCornerRadius
                    }
                    contentItem: RowLayout {
                        spacing: 8

                        Text {
                            Layout.fillWidth: true
                            text: row.canvasName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: OrbicasterTheme.fontFamilyMain
                            font.pixelSize: 12
                            font.bold: true
                            color: OrbicasterTheme.primaryTextColor
                        }

                        Text {
                            objectName: "canvasDate"
                            text: Qt.formatDate(model.dateCreated, "MM.dd.yyyy")
                            textFormat: Text.PlainText
                            font.family: OrbicasterTheme.fontFamilyMain
                            font.pixelSize: 11
                            color: OrbicasterTheme.secondaryTextColor
                        }
                    }
                }

                ThemedSVGButton {
                    id: removeButton
                    objectName: "canvasRemoveButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    imageSource: OrbicasterTheme.closeCanvasButton
                    onClicked: panel.sessionManager.removeCanvas(row.canvasIdentifier)
                }
            }
        }

        TextField {
            id: nameField
            objectName: "canvasNameField"
            Layout.fillWidth: true
            placeholderText: qsTr("Canvas Name")
            selectByMouse: true
            font.family: OrbicasterTheme.fontFamilyMain
            onAccepted: panel.createCanvas()
        }

        ActionButton {
            objectName: "createCanvasButton"
            Layout.fillWidth: true
            text: qsTr("CREATE CANVAS")
            onClicked: panel.createCanvas()
        }
    }
}
