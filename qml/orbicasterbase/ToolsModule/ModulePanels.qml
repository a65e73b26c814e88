import QtQuick 2.15
import OrbicasterClientManager 1.0
import "Panels"

// The panels of the tools menu's entries, one shown at a time at the top of the area; each is as
// tall as its width asks, within the area.
Item {
    id: panels

    property string shownIdentifier: ""
    readonly property var shownPanel: panelFor(shownIdentifier)
    readonly property alias sendNotePanel: sendNote

    signal panelClosed(string identifier)

    // One list panel may take over from another: only the panel shown at the end decides, so the
    // hub's reports never stop under a list that is still shown.
    readonly property bool hubItemsListed: shownPanel !== null && shownPanel.listsHubItems === true
    onHubItemsListedChanged: {
        if (OrbicasterClientManager.sessionInfo)
            OrbicasterClientManager.sessionInfo.updates = hubItemsListed
    }

    function panelFor(identifier) {
        if (identifier === "")
            return null
        for (var i = 0; i < children.length; ++i) {
            if (children[i].identifier === identifier)
                return children[i]
        }
        return null
    }

    Component.onCompleted: {
        for (var i = 0; i < children.length; ++i) {
            var panel = children[i]
            if (panel.identifier === undefined)
                continue
            panel.width = Qt.binding(function() { return panels.width })
            panel.height = Qt.binding(function(p) {
                return function() { return Math.min(panels.width * p.heightFactor, panels.height) }
            }(panel))
            panel.visible = Qt.binding(function(p) {
                return function() { return panels.shownIdentifier === p.identifier }
            }(panel))
            panel.closePanel.connect(panels.panelClosed)
        }
    }

    // The screen-sharing entries have no panels of their own.
    SubmenuPanel { identifier: "resumeScreenShare"; heightFactor: 2 }
    SubmenuPanel { identifier: "switchWindow"; heightFactor: 2 }
    SubmenuPanel { identifier: "snapShot"; heightFactor: 2 }
    SubmenuPanel { identifier: "endScreenShare"; heightFactor: 2 }

    SendNotePanel { id: sendNote; objectName: "sendNotePanel"; heightFactor: 1.6 }
    SendGroupPanel { objectName: "sendGroupPanel"; heightFactor: 1 }
    SendSketchPanel { objectName: "sendSketchPanel"; heightFactor: 1.6 }
    SendUrlPanel { objectName: "sendUrlPanel"; heightFactor: 1 }
    SendFilePanel { objectName: "sendFilePanel"; heightFactor: 1.2 }
    DownloadNotePanel { objectName: "downloadNotePanel"; heightFactor: 1.4 }
    DownloadCanvasListPanel { objectName: "downloadCanvasListPanel"; heightFactor: 1.6 }
    DownloadSessionPanel { objectName: "downloadSessionPanel"; heightFactor: 1.6 }
    DownloadFilesPanel { objectName: "downloadFilesPanel"; heightFactor: 1.4 }
    DownloadSnapshotPanel { objectName: "downloadSnapshotPanel"; heightFactor: 1.1 }
}
