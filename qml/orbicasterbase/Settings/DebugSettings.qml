import QtQuick 2.15
import orbicasterbase 1.0
import "./Options"

// Tools for finding faults; the tab shows only with the setting "enableDebugSettings".
SettingsPage {
    id: page

    SwitchButtonOption {
        objectName: "accessDebugPanelOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Show Access Debug Panel")
        hoverTipText: qsTr("If enabled, shows a debug panel which overlays the Access module with useful information")
        defaultStartState: Settings.accessDebugPanelEnabled
        onOptionSelection: Settings.accessDebugPanelEnabled = checked
    }
    SwitchButtonOption {
        objectName: "frameRateOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Show Window Frame Rate Indicator")
        hoverTipText: qsTr("If enabled, shows an indicator in the bottom-left corner of the application window which displays the current framerate of the application, and an average over a short period")
        defaultStartState: Settings.showWindowFrameRate
        onOptionSelection: Settings.showWindowFrameRate = checked
    }
    SwitchButtonOption {
        objectName: "bypassLoginOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Bypass Login Screen on Open")
        hoverTipText: qsTr("Debugging tool which allows you to bypass the login screen and go directly to the Connected screen when the application opens")
        defaultStartState: Settings.bypassLoginScreen
        onOptionSelection: Settings.bypassLoginScreen = checked
    }
    SwitchButtonOption {
        objectName: "connectedToggleOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Show Debug 'Connected' Toggle")
        hoverTipText: qsTr("Debugging tool which adds a toggle to the UI for switching the 'Connected' state without connecting to a device")
        defaultStartState: Settings.showDebugConnectedToggle
        onOptionSelection: Settings.showDebugConnectedToggle = checked
    }
    SwitchButtonOption {
        objectName: "uuidLabelsOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Show Canvas App UUID Labels")
        hoverTipText: qsTr("Debugging tool which adds labels with each items UUID to every app on the canvas")
        defaultStartState: Settings.showCanvasAppUUIDLabels
        onOptionSelection: Settings.showCanvasAppUUIDLabels = checked
    }
}
