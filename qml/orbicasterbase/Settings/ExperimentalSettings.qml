import QtQuick 2.15
import orbicasterbase 1.0
import DefaultsAccess 1.0
import "./Options"

// Preferences still being tried out; the tab shows only with "enableExperimentalSettings".
SettingsPage {
    id: page

    readonly property var bandwidthSelections: [qsTr("3 Mb/s (default)"), qsTr("7 Mb/s"), qsTr("15 Mb/s")]
    readonly property var updateRateSelections: ["5", "10", "20", "30", "45", "60", "120"]
    readonly property var scrollSpeedSelections: [".1", ".5", "1", "1.5", "2", "2.5", "3", "3.5"]

    // The cap in kilobits per second that a bandwidth choice stands for.
    function bitrateFor(index) {
        switch (index) {
        case 1: return 7000
        case 2: return 15000
        }
        return 3000
    }

    function storeBandwidth(bitrateKey, indexKey, index) {
        Defaults.setDefaultValue(bitrateKey, bitrateFor(index).toString())
        Defaults.setDefaultValue(indexKey, index.toString())
    }

    DropdownOption {
        objectName: "castingBandwidthOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Screen Casting")
        hoverTipText: qsTr("Specifies the bandwidth cap for screen casting")
        selections: page.bandwidthSelections
        currentIndex: Defaults.getIntDefault("castingBandwidthIndex", 0)
        onActivated: page.storeBandwidth("ocCastingSDPBitrate", "castingBandwidthIndex", index)
    }
    DropdownOption {
        objectName: "accessBandwidthOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Canvas View")
        hoverTipText: qsTr("Specifies the bandwidth cap for the Access feed")
        selections: page.bandwidthSelections
        currentIndex: Defaults.getIntDefault("accessBandwidthIndex", 0)
        onActivated: page.storeBandwidth("janusManagerSDPBitrate", "accessBandwidthIndex", index)
    }
    SwitchButtonOption {
        objectName: "hoverUpdatesOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Access Sends Hover Updates")
        hoverTipText: qsTr("If enabled, shows a selection overlay on items within the Access module")
        defaultStartState: Settings.accessHoverUpdatesEnabled
        onOptionSelection: Settings.accessHoverUpdatesEnabled = checked
    }
    DropdownOption {
        objectName: "hoverUpdateRateOption"
        width: parent.width
        height: page.rowHeight
        visible: Settings.accessHoverUpdatesEnabled
        descriptionString: qsTr("Hover Updates Per Second")
        hoverTipText: qsTr("Specifies the rate at which hover updates are sent to the remote machine. Higher rates have a higher performance cost, but can improve hover resolution")
        selections: page.updateRateSelections
        currentIndex: Defaults.getIntDefault("accessHoverUpdateIndex", 0)
        onActivated: {
            Settings.accessHoverUpdateRate = Number(page.updateRateSelections[index])
            Defaults.setDefaultValue("accessHoverUpdateIndex", index.toString())
        }
    }
    DropdownOption {
        objectName: "touchUpdateRateOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Access Touch Updates Per Second")
        hoverTipText: qsTr("Specifies the rate at which touch updates are sent to the remote machine. Higher rates have a higher performance cost, but can yield smoother touch interaction")
        selections: page.updateRateSelections
        currentIndex: Defaults.getIntDefault("accessTouchUpdateIndex", 3)
        onActivated: {
            Settings.accessTouchUpdateRate = Number(page.updateRateSelections[index])
            Defaults.setDefaultValue("accessTouchUpdateIndex", index.toString())
        }
    }
    SwitchButtonOption {
        objectName: "pinnedZoomingOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Show pinned zooming")
        hoverTipText: qsTr("Prototype which allows control mode zooming as if items were pinned.")
        defaultStartState: Settings.pinnedZoomingEnabled
        onOptionSelection: Settings.pinnedZoomingEnabled = checked
    }
    SwitchButtonOption {
        objectName: "expandedShareMenuOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Expand 'Select Window' Tabs on Share")
        hoverTipText: qsTr("If enabled, expands the 'Select Window' tabs section by default when the Sharing popup displays")
        defaultStartState: Settings.showExpandedShareMenu
        onOptionSelection: Settings.showExpandedShareMenu = checked
    }
    SwitchButtonOption {
        objectName: "invertScrollingOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Invert Access Scrolling")
        hoverTipText: qsTr("If enabled, inverts scroll gestures that are sent through Access")
        defaultStartState: Settings.accessRemoteScrollInverted
        onOptionSelection: Settings.accessRemoteScrollInverted = checked
    }
    DropdownOption {
        objectName: "scrollSpeedOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Access Scroll Speed")
        hoverTipText: qsTr("Defines the scroll speed for any scroll gestures in Access")
        selections: page.scrollSpeedSelections
        currentIndex: Defaults.getIntDefault("accessRemoteScrollSpeedIndex", 4)
        onActivated: {
            Settings.accessRemoteScrollSpeed = Number(page.scrollSpeedSelections[index])
            Defaults.setDefaultValue("accessRemoteScrollSpeedIndex", index.toString())
        }
    }
    SwitchButtonOption {
        objectName: "windowSizeOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Disable Automatic Window Size Changes")
        hoverTipText: qsTr("Disables automatic adjustments of the application window size")
        defaultStartState: Settings.disableAutomaticWindowSizeChanges
        onOptionSelection: Settings.disableAutomaticWindowSizeChanges = checked
    }
    SwitchButtonOption {
        objectName: "vcModuleToggleOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Show VC Module Toggle")
        hoverTipText: qsTr("Show the toggle for joining VC sessions, even if a VC session isn't available")
        defaultStartState: Settings.showVCModuleToggle
        onOptionSelection: Settings.showVCModuleToggle = checked
    }
    SwitchButtonOption {
        objectName: "canvasModuleToggleOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Show Canvas Module Toggle")
        hoverTipText: qsTr("Show the toggle for opening a local canvas")
        defaultStartState: Settings.showCanvasModuleToggle
        onOptionSelection: Settings.showCanvasModuleToggle = checked
    }
    SwitchButtonOption {
        objectName: "canvasOnConnectOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Show Canvas Module On Connect")
        hoverTipText: qsTr("Show the canvas module instead of the Access module on connect")
        defaultStartState: Settings.showLocalCanvasOnConnect
        onOptionSelection: Settings.showLocalCanvasOnConnect = checked
    }
}
