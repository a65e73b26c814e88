import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import ".."
import "Elements"

// Writes a note and places it on the hub canvas; sending again before "NEW NOTE" updates the note
// already there.
SubmenuPanel {
    id: panel

    readonly property QtObject noteActions: OrbicasterClientManager.sendNoteActions
    property string groupName: ""
    property color noteBackgroundColor: OrbicasterTheme.noteWhiteColor
    property color noteTextColor: OrbicasterTheme.noteBlackColor
    property bool updating: false

    function sendNote() {
        if (!noteActions)
            return
        var group = groupName === "Canvas" ? "" : groupName
        var title = titleField.text !== "" ? titleField.text : qsTr("New Note")
        noteActions.sendNote(title, noteField.text, noteBackgroundColor, noteTextColor, group)
        updating = true
        newButton.buttonState = "action"
    }

    function newNote() {
        if (noteActions)
            noteActions.newNote()
        titleField.text = ""
        noteField.text = ""
        noteBackgroundColor = OrbicasterTheme.noteWhiteColor
        noteTextColor = OrbicasterTheme.noteBlackColor
        updating = false
        newButton.buttonState = "disabled"
    }

    // A note chosen on the hub canvas, opened for changing: sending changes that note.
    function editItem(item) {
        if (noteActions)
            noteActions.editNote(item.uuid)
        noteField.text = item.fieldString
        titleField.text = item.headerViewTitle
        updating = true
        newButton.buttonState = "action"
    }

    function somethingChanged() {
        if (newButton.buttonState === "disabled")
            newButton.buttonState = "action"
    }

    identifier: "sendNote"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.tightness
        anchors.topMargin: panel.tightness + 15
        spacing: 8

        PanelHeader {
            Layout.fillWidth: true
            text: qsTr("Send Note")
        }

        TextField {
            id: titleField
            objectName: "noteTitleField"
            Layout.fillWidth: true
            placeholderText: qsTr("Untitled Note")
            selectByMouse: true
            font.family: OrbicasterTheme.fontFamilyMain
            onTextEdited: panel.somethingChanged()
            onAccepted: panel.sendNote()
        }

        GroupSelector {
            objectName: "noteGroupSelector"
            Layout.fillWidth: true
            onGroupSelected: panel.groupName = name
        }

        SubmenuTextField {
            id: noteField
            objectName: "noteTextField"
            Layout.fillWidth: true
            Layout.preferredHeight: 192
            backgroundColor: panel.noteBackgroundColor
            color: panel.noteTextColor
            onTextChanged: {
                if (activeFocus)
                    panel.somethingChanged()
            }
        }

        PanelColorOptions {
            objectName: "noteColorOptions"
            onSendBackGroundColor: {
                panel.noteBackgroundColor = colour
                panel.somethingChanged()
            }
            onSendFontColor: {
                panel.noteTextColor = colour
                panel.somethingChanged()
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ActionButton {
                id: newButton
                objectName: "newNoteButton"
                Layout.fillWidth: true
                text: qsTr("NEW NOTE")
                buttonState: "disabled"
                onClicked: panel.newNote()
            }

            ActionButton {
                objectName: "sendNoteButton"
                Layout.fillWidth: true
                text: panel.updating ? qsTr("UPDATE") : qsTr("SEND NOTE")
                buttonState: panel.updating ? "update" : "action"
                onClicked: panel.sendNote()
            }
        }
    }
}
