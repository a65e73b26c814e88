import QtQuick 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import "../MainBoard"

// The tools menu: a group of entries that send to the hub canvas and one that download from it,
// one group open at a time. The entries are those the connected hub supports; every hub that
// connects builds them anew, so an entry that the previous hub lacked is back with a hub that
// has it.
ModuleBacking {
    id: menu

    readonly property QtObject features: OrbicasterClientManager.supportedFeatures
    // "send", "download" or "" when both groups are closed.
    property string openGroup: "send"
    property string selectedIdentifier: ""
    readonly property var sendEntries: d.sendEntries
    readonly property var downloadEntries: d.downloadEntries

    function select(identifier) {
        selectedIdentifier = identifier
    }

    // Opens the group that holds an entry and selects the entry; false when the hub lacks it.
    function selectEntry(identifier) {
        for (var i = 0; i < d.sendEntries.length; ++i) {
            if (d.sendEntries[i].identifier === identifier) {
                openGroup = "send"
                selectedIdentifier = identifier
                return true
            }
        }
        for (var j = 0; j < d.downloadEntries.length; ++j) {
            if (d.downloadEntries[j].identifier === identifier) {
                openGroup = "download"
                selectedIdentifier = identifier
                return true
            }
        }
        return false
    }

    // The entry's button, for pointing at it.
    function entryItem(identifier) {
        return sendMenu.entryItem(identifier) || downloadMenu.entryItem(identifier)
    }

    function rebuild() {
        var present = function(entries) {
            return entries.filter(function(entry) {
                return menu.features !== null && menu.features.contains(entry.feature)
            })
        }
        d.sendEntries = present(d.allSendEntries)
        d.downloadEntries = present(d.allDownloadEntries)
        if (selectedIdentifier !== "" && !entryItem(selectedIdentifier))
            selectedIdentifier = ""
    }

    width: OrbicasterTheme.toolsModuleButtonWidth
    height: column.height
    glowRadius: 0

    onOpenGroupChanged: selectedIdentifier = ""
    Component.onCompleted: rebuild()

    Connections {
        target: menu.features
        function onGotSupportFeatures() { menu.rebuild() }
    }

    QtObject {
        id: d

        readonly property var allSendEntries: [
            { "identifier": "sendNote", "icon": "icon-send-note.svg", "tip": qsTr("Send Note"), "feature": "sendNoteEnabled", "needsPermission": true },
            { "identifier": "sendSketch", "icon": "icon-send-sketch.svg", "tip": qsTr("Send Sketch"), "feature": "sendSketchEnabled", "needsPermission": true },
            { "identifier": "sendUrl", "icon": "icon-send-url.svg", "tip": qsTr("Send URL"), "feature": "sendUrlEnabled", "needsPermission": true },
            { "identifier": "sendGroup", "icon": "icon-send-group.svg", "tip": qsTr("Send Group"), "feature": "sendGroupEnabled", "needsPermission": true },
            { "identifier": "sendFile", "icon": "icon-send-file.svg", "tip": qsTr("Send File"), "feature": "sendFileEnabled", "needsPermission": true }
        ]
        // The canvas list goes by the hub's "downloadCanvasList" entry; the hub's
        // "downloadCanvasListEnabled" flag does not decide it.
        readonly property var allDownloadEntries: [
            { "identifier": "downloadNote", "icon": "icon-download-note.svg", "tip": qsTr("Download Note"), "feature": "downloadNoteEnabled", "needsPermission": true },
            { "identifier": "downloadCanvasList", "icon": "icon-canvas-list.svg", "tip": qsTr("Canvas List"), "feature": "downloadCanvasList", "needsPermission": false },
            { "identifier": "downloadSession", "icon": "icon-download-session.svg", "tip": qsTr("Download Session"), "feature": "downloadSessionEnabled", "needsPermission": true },
            { "identifier": "downloadFiles", "icon": "icon-download-files.svg", "tip": qsTr("Download Canvas"), "feature": "downloadFileEnabled", "needsPermission": true },
            { "identifier": "downloadSnapshot", "icon": "icon-download-snapshot.svg", "tip": qsTr("Download Snapshot"), "feature": "downloadSnapshotEnabled", "needsPermission": true }
        ]
        property var sendEntries: []
        property var downloadEntries: []
    }

    Column {
        id: column

        MenuButton {
            objectName: "sendToolsButton"
            tipText: qsTr("'Send to Canvas' Tools")
            iconSource: OrbicasterTheme.assetFolder + "icon-tools-send.svg"
            checked: menu.openGroup === "send"
            onClicked: menu.openGroup = checked ? "" : "send"
        }

        Submenu {
            id: sendMenu
            objectName: "sendSubmenu"
            entries: d.sendEntries
            visible: menu.openGroup === "send"
            selectedIdentifier: menu.selectedIdentifier
            onSelect: menu.selectedIdentifier = identifier
        }

        MenuButton {
            objectName: "downloadToolsButton"
            last: true
            tipText: qsTr("'Download from Canvas' Tools")
            iconSource: OrbicasterTheme.assetFolder + "icon-tools-download.svg"
            checked: menu.openGroup === "download"
            onClicked: menu.openGroup = checked ? "" : "download"
        }

        Submenu {
            id: downloadMenu
            objectName: "downloadSubmenu"
            entries: d.downloadEntries
            visible: menu.openGroup === "download"
            selectedIdentifier: menu.selectedIdentifier
            onSelect: menu.selectedIdentifier = identifier
        }
    }
}
