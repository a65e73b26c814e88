import QtQuick 2.15
import orbicasterbase 1.0
import "./Options"

// The access module's hot keys and shortcuts.
SettingsPage {
    id: page

    SwitchButtonOption {
        objectName: "hotKeysOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Enable Access Hot Keys")
        hoverTipText: qsTr("If enabled, Access Module Hot Keys will be enabled")
        defaultStartState: Settings.accessHotKeysEnabled
        onOptionSelection: Settings.accessHotKeysEnabled = checked
    }
    ShortcutButtonOption {
        objectName: "previousStateOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Switch To Previous State")
        hotkey: true
        defaultValue: Settings.accessPreviousStateHotKey
        onUpdateDefaultValue: Settings.accessPreviousStateHotKey = newValue
    }
    ShortcutButtonOption {
        objectName: "nextStateOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Switch To Next State")
        defaultValue: Settings.accessNextStateShortcut
        onUpdateDefaultValue: Settings.accessNextStateShortcut = newValue
    }
    ShortcutButtonOption {
        objectName: "wheelZoomOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Use Mouse Wheel to Zoom Canvas")
        hotkey: true
        defaultValue: Settings.accessAllowWheelZoomHotKey
        onUpdateDefaultValue: Settings.accessAllowWheelZoomHotKey = newValue
    }
    ShortcutButtonOption {
        objectName: "shortcutListOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Show Shortcut List")
        hotkey: true
        defaultValue: Settings.accessShowShortcutListHotKey
        onUpdateDefaultValue: Settings.accessShowShortcutListHotKey = newValue
    }
}
