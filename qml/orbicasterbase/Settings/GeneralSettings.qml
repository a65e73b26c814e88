import QtQuick 2.15
import orbicasterbase 1.0
import "./Options"

// The everyday preferences: the device name, notifications, theme, downloads and sharing.
SettingsPage {
    id: page

    signal shareDefaultScreenRequested()

    FieldOption {
        objectName: "displayNameOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("My Device Name")
        hoverTipText: qsTr("Specifies the name which will be displayed on other devices in a session")
    }
    HyperLinkButtonOption {
        objectName: "resetOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Default Settings")
        hoverTipText: qsTr("Restores all default settings")
    }
    SwitchButtonOption {
        objectName: "touchControlOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Touch Control")
        hoverTipText: qsTr("If enabled, when the screen is shared with a remote device, allows users to interact with this device via touch")
        defaultStartState: Settings.touchControlEnabled
        onOptionSelection: Settings.touchControlEnabled = checked
    }
    SwitchButtonOption {
        objectName: "inAppNotificationsOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("In-App Notifications")
        hoverTipText: qsTr("If enabled, Orbicaster will show OS notifications after certain actions")
        defaultStartState: Settings.notifyByInApp
        onOptionSelection: Settings.notifyByInApp = checked
    }
    SwitchButtonOption {
        objectName: "emailNotificationsOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Email Notifications")
        hoverTipText: qsTr("If enabled, sends an email with connection information to your registered email address before any scheduled meetings")
        defaultStartState: Settings.notifyByEmail
        onOptionSelection: Settings.notifyByEmail = checked
    }
    DropdownOption {
        objectName: "themeOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Theme")
        hoverTipText: qsTr("Specifies the colors and theme of the application")
        selections: ThemeSettings.themeSelections
        currentIndex: ThemeSettings.themeIndex
        // The theme keeps "themeIndex" itself whenever its index changes.
        onActivated: ThemeSettings.themeIndex = index
    }
    FolderOption {
        objectName: "downloadFolderOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Download Folder")
        hoverTipText: qsTr("Specifies the folder location where any files downloaded from a session will be stored")
    }
    SwitchButtonOption {
        objectName: "bypassShareMenuOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Skip Sharing Selection Popup")
        hoverTipText: qsTr("If enabled, bypasses the share selection popup and immediately shares your default sharing screen")
        dividerVisible: !Settings.bypassShareMenu
        defaultStartState: Settings.bypassShareMenu
        onOptionSelection: Settings.bypassShareMenu = checked
    }
    SwitchButtonOption {
        objectName: "multiWindowOption"
        width: parent.width
        height: page.rowHeight
        descriptionString: qsTr("Enable MultiWindow Selection")
        hoverTipText: qsTr("If enabled, Orbicaster will show a toggle to share multiple windows.")
        defaultStartState: Settings.enableMultiWindowShareSelection
        onOptionSelection: Settings.enableMultiWindowShareSelection = checked
    }
    ClickButtonOption {
        objectName: "defaultScreenOption"
        width: parent.width
        height: page.rowHeight
        visible: Settings.bypassShareMenu
        descriptionString: qsTr("Default Screen to Share")
        hoverTipText: qsTr("Specifies the default screen when sharing from your device")
        onUpdateClicked: page.shareDefaultScreenRequested()
    }
}
