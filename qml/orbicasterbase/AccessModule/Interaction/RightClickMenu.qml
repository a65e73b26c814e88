import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import CommonAccess 1.0

// Downloads of the hub's item under the pointer, rebuilt from each of the hub's answers about
// an item. Everything in the answer comes from the hub, so it is only ever shown as plain text.
Item {
    id: root
    objectName: "rightClickMenu"

    readonly property QtObject access: OrbicasterClientManager.access
    readonly property QtObject peerConnection: OrbicasterClientManager.peerConnection
    property string title: ""
    // Each entry: { name, text, request (empty for Copy URL), uuid, type, groupName, url }.
    property var entries: []
    readonly property alias menu: menu
    readonly property var filelessClasses: ["WBTextNotesView", "WBGroupHeaderFloatingView",
                                            "WBSyphonClientFloatingView", "WBWhiteboardView"]

    function rebuild(msg) {
        var uuid = msg.uuid !== undefined ? String(msg.uuid) : ""
        var className = msg.className !== undefined ? String(msg.className) : ""
        var headerTitle = msg.headerViewTitle !== undefined ? String(msg.headerViewTitle) : ""
        var url = msg.url !== undefined ? String(msg.url) : ""
        var groupName = msg.groupName !== undefined ? String(msg.groupName) : ""

        if (headerTitle !== "")
            title = headerTitle
        else if (groupName !== "")
            title = groupName

        var list = []
        if (className.indexOf("GroupHeader") < 0)
            list.push({ "name": "savePdfEntry", "text": qsTr("Save as PDF with Annotations"), "request": "getFile",
                        "uuid": uuid, "type": "pdf", "groupName": "" })
        if (url !== "")
            list.push({ "name": "copyUrlEntry", "text": qsTr("Copy URL"), "request": "", "url": url })
        if (filelessClasses.indexOf(className) < 0)
            list.push({ "name": "saveFileEntry", "text": qsTr("Save as File"), "request": "getFile",
                        "uuid": uuid, "type": "file", "groupName": "" })
        if (groupName !== "") {
            list.push({ "name": "saveGroupPdfEntry", "text": qsTr("Save group to PDF"), "request": "getFile",
                        "uuid": uuid, "type": "pdf", "groupName": groupName })
            list.push({ "name": "saveGroupNotesEntry", "text": qsTr("Save notes in group"), "request": "getNotesData",
                        "uuid": uuid, "type": "pdf", "groupName": groupName })
        }
        entries = list
    }

    function choose(entry) {
        if (entry.request === "") {
            Common.copyToClipboard(entry.url)
            return
        }
        if (!peerConnection)
            return
        peerConnection.sendCanvasRequestMessage({ "request": entry.request, "uuid": entry.uuid,
                                                  "type": entry.type, "groupName": entry.groupName })
    }

    function popupAt(x, y) {
        menu.popup(root, x, y)
    }

    Connections {
        target: root.access
        function onInfoResponseReceived(msg) {
            root.rebuild(msg)
        }
    }

    Menu {
        id: menu
        objectName: "rightClickMenuPopup"
        enabled: root.entries.length > 0
        width: 260

        Label {
            objectName: "rightClickMenuTitle"
            visible: root.title !== ""
            height: visible ? implicitHeight : 0
            leftPadding: 10
            rightPadding: 10
            topPadding: 6
            bottomPadding: 6
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: OrbicasterTheme.fontFamilyMain
            font.bold: true
            color: OrbicasterTheme.primaryTextColor
        }

        Instantiator {
            model: root.entries
            delegate: MenuItem {
                objectName: modelData.name
                text: modelData.text
                font.family: OrbicasterTheme.fontFamilyMain
                onTriggered: root.choose(modelData)
            }
            // After the title.
            onObjectAdded: menu.insertItem(index + 1, object)
            onObjectRemoved: menu.removeItem(object)
        }
    }
}
