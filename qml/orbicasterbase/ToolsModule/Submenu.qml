import QtQuick 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// The entries of one group of the tools menu. One entry at most is selected; an entry that needs
// the hub's permission tells the person so instead of opening while the hub withholds it.
Item {
    id: submenu

    // Each entry: { identifier, icon, tip, needsPermission }.
    property var entries: []
    property string selectedIdentifier: ""
    readonly property bool permitted: OrbicasterClientManager.permissions
                                      ? OrbicasterClientManager.permissions.permission : false
    property alias permissionPopup: permissionPopup

    signal select(string identifier)

    function entryItem(identifier) {
        for (var i = 0; i < repeater.count; ++i) {
            var item = repeater.itemAt(i)
            if (item && item.identifier === identifier)
                return item
        }
        return null
    }

    width: column.width
    height: column.height
    clip: true

    Column {
        id: column

        Repeater {
            id: repeater
            model: submenu.entries

            SubmenuButton {
                identifier: modelData.identifier
                tipText: modelData.tip
                iconSource: OrbicasterTheme.assetFolder + modelData.icon
                checked: submenu.selectedIdentifier === identifier
                onReleased: {
                    if (modelData.needsPermission && !submenu.permitted) {
                        if (checked)
                            submenu.select("")
                        permissionPopup.open()
                        return
                    }
                    submenu.select(checked ? "" : identifier)
                }
            }
        }
    }

    SessionDialogPopup {
        id: permissionPopup
        objectName: "toolsPermissionPopup"
        message: qsTr("You don't have permissions to use this action. Toggle pemissions on the host to allow control")
        buttonText: qsTr("Ok")
    }
}
