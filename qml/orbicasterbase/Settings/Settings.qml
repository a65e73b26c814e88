pragma Singleton
import QtQuick 2.15
import DefaultsAccess 1.0

// The user's preferences. Each is read from the settings store at start and written back when it
// changes; booleans and numbers are stored as text, shortcuts as maps of "name" and key "code".
QtObject {
    id: settings
    objectName: "settings"

    // Shortcut names follow the keyboard's own labels: on macOS Qt's Control key is the Command
    // key and its Meta key is Control.
    readonly property bool macOS: Qt.platform.os === "osx"
    readonly property string controlKeyName: macOS ? "CMD" : "CTRL"
    readonly property string metaKeyName: macOS ? "CTRL" : "SUPER"
    readonly property string altKeyName: "OPT"

    property string displayNameDefault: Defaults.getSystemDefaultUsername()
    property string displayName: Defaults.getStringDefault("displayName", displayNameDefault)
    property bool castPrimaryScreen: Defaults.getBoolDefault("castPrimaryScreen")
    property bool preferZoomWebAppOverExternal: Defaults.getBoolDefault("preferZoomWebAppOverExternal")
    property int primaryScreenIndex: Defaults.getIntDefault("primaryScreenIndex", 0)

    // The session's components, when the program has a session (see createOptionalAccess).
    readonly property QtObject sessionAccess: createOptionalAccess(
        "import OrbicasterClientManager 1.0; QtObject {"
        + " readonly property QtObject touchBack: OrbicasterClientManager.touchBack;"
        + " readonly property QtObject peerConnection: OrbicasterClientManager.peerConnection }",
        "SessionAccess")
    readonly property QtObject peerConnection: sessionAccess ? sessionAccess.peerConnection : null

    // The touch-back component keeps the permission (and stores it); this mirrors it both ways.
    readonly property QtObject touchBack: sessionAccess ? sessionAccess.touchBack : null
    property bool touchControlEnabled: touchBack ? touchBack.enabled : true

    // The scheduling client keeps the notification preferences; without it both stay on.
    readonly property QtObject schedulingAccess: createOptionalAccess(
        "import Scheduling 1.0; QtObject {"
        + " readonly property QtObject updatesManager: SchedulingClientController.updatesManager }",
        "SchedulingAccess")
    readonly property QtObject updatesManager: schedulingAccess ? schedulingAccess.updatesManager : null
    property bool notifyByEmail: true
    property bool notifyByInApp: true

    property string downloadFolder: Defaults.getStringDefault("downloadFolder", "")
    property bool audioSettingEnabled: Defaults.getBoolDefault("shareComputerAudioEnabled")
    property bool bypassShareMenu: Defaults.getBoolDefault("bypassShareMenu")
    property bool enableMultiWindowShareSelection: Defaults.getBoolDefault("enableMultiWindowShareSelection")
    property bool showExpandedShareMenu: Defaults.getBoolDefault("showExpandedShareMenu")
    property bool showWindowFrameRate: Defaults.getBoolDefault("showWindowFrameRate")
    property bool accessHoverUpdatesEnabled: Defaults.getBoolDefault("accessHoverUpdatesEnabled")
    property int accessHoverUpdateRate: Defaults.getIntDefault("accessHoverUpdateRate", 30)
    property int accessTouchUpdateRate: Defaults.getIntDefault("accessTouchUpdateRate", 30)
    property bool accessDebugPanelEnabled: Defaults.getBoolDefault("accessDebugPanelEnabled")
    property bool pinnedZoomingEnabled: Defaults.getBoolDefault("pinnedZoomingEnabled")
    property bool accessHotKeysEnabled: Defaults.getBoolDefault("accessHotKeysEnabled")
    property var accessPreviousStateHotKey: Defaults.getVariantDefault("accessPreviousStateHotKey",
                                                                       { "name": controlKeyName, "code": Qt.Key_Control })
    property var accessNextStateShortcut: Defaults.getVariantDefault("accessNextStateShortcut",
                                                                     { "name": "TAB", "code": Qt.Key_Tab })
    property var accessAllowWheelZoomHotKey: Defaults.getVariantDefault("accessAllowWheelZoomHotKey",
                                                                        { "name": altKeyName, "code": Qt.Key_Alt })
    property var accessShowShortcutListHotKey: Defaults.getVariantDefault("accessShowShortcutListHotKey",
                                                                          { "name": metaKeyName, "code": Qt.Key_Meta })
    property bool accessRemoteScrollInverted: Defaults.getBoolDefault("accessRemoteScrollInverted")
    property real accessRemoteScrollSpeed: Defaults.getDoubleDefault("accessRemoteScrollSpeed", 1)
    property bool bypassLoginScreen: Defaults.getBoolDefault("bypassLoginScreen")
    property bool disableAutomaticWindowSizeChanges: Defaults.getBoolDefault("disableAutomaticWindowSizeChanges")
    property bool showDebugConnectedToggle: Defaults.getBoolDefault("showDebugConnectedToggle")
    property bool showVCModuleToggle: Defaults.getBoolDefault("showVCModuleToggle")
    property bool showCanvasModuleToggle: Defaults.getBoolDefault("showCanvasModuleToggle")
    property bool showCanvasAppUUIDLabels: Defaults.getBoolDefault("showCanvasAppUUIDLabels")
    property bool showLocalCanvasOnConnect: Defaults.getBoolDefault("showLocalCanvasOnConnect")

    function getSystemDefaultUsername() {
        return Defaults.getSystemDefaultUsername()
    }

    // The name a shortcut row shows for a key pressed on its own, or "" for other keys.
    function modifierKeyName(key) {
        switch (key) {
        case Qt.Key_Control: return controlKeyName
        case Qt.Key_Meta: return metaKeyName
        case Qt.Key_Alt: return altKeyName
        case Qt.Key_Shift: return "SHIFT"
        case Qt.Key_Tab: return "TAB"
        }
        return ""
    }

    // The session and scheduling modules come with the native side of the program. Every file
    // that imports this module loads this singleton, also where those modules are not registered
    // (a screen on its own, a test of the controls), so their imports are tried at run time
    // instead of stated above; without them the preferences keep their defaults.
    function createOptionalAccess(source, name) {
        try {
            return Qt.createQmlObject("import QtQml 2.15; " + source, settings, name)
        } catch (error) {
            return null
        }
    }

    function readNotificationPreferences() {
        if (!updatesManager)
            return
        notifyByEmail = updatesManager.getByEmail()
        notifyByInApp = updatesManager.getByInApp()
    }

    function store(key, value) {
        Defaults.setDefaultValue(key, value.toString())
    }

    onDisplayNameChanged: store("displayName", displayName)
    onCastPrimaryScreenChanged: store("castPrimaryScreen", castPrimaryScreen)
    onPreferZoomWebAppOverExternalChanged: store("preferZoomWebAppOverExternal", preferZoomWebAppOverExternal)
    onPrimaryScreenIndexChanged: store("primaryScreenIndex", primaryScreenIndex)
    onTouchControlEnabledChanged: {
        if (touchBack && touchBack.enabled !== touchControlEnabled)
            touchBack.enabled = touchControlEnabled
    }
    onNotifyByEmailChanged: {
        if (updatesManager && updatesManager.getByEmail() !== notifyByEmail)
            updatesManager.updatePreference(true, notifyByEmail)
    }
    onNotifyByInAppChanged: {
        if (updatesManager && updatesManager.getByInApp() !== notifyByInApp)
            updatesManager.updatePreference(false, notifyByInApp)
    }
    onUpdatesManagerChanged: readNotificationPreferences()
    onDownloadFolderChanged: store("downloadFolder", downloadFolder)
    onAudioSettingEnabledChanged: {
        store("shareComputerAudioEnabled", audioSettingEnabled)
        if (peerConnection)
            peerConnection.enableAudioRouting(audioSettingEnabled)
    }
    onBypassShareMenuChanged: store("bypassShareMenu", bypassShareMenu)
    onEnableMultiWindowShareSelectionChanged: store("enableMultiWindowShareSelection", enableMultiWindowShareSelection)
    onShowExpandedShareMenuChanged: store("showExpandedShareMenu", showExpandedShareMenu)
    onShowWindowFrameRateChanged: store("showWindowFrameRate", showWindowFrameRate)
    onAccessHoverUpdatesEnabledChanged: store("accessHoverUpdatesEnabled", accessHoverUpdatesEnabled)
    onAccessHoverUpdateRateChanged: store("accessHoverUpdateRate", accessHoverUpdateRate)
    onAccessTouchUpdateRateChanged: store("accessTouchUpdateRate", accessTouchUpdateRate)
    onAccessDebugPanelEnabledChanged: store("accessDebugPanelEnabled", accessDebugPanelEnabled)
    onPinnedZoomingEnabledChanged: store("pinnedZoomingEnabled", pinnedZoomingEnabled)
    onAccessHotKeysEnabledChanged: store("accessHotKeysEnabled", accessHotKeysEnabled)
    onAccessPreviousStateHotKeyChanged: Defaults.setVariantDefaultValue("accessPreviousStateHotKey", accessPreviousStateHotKey)
    onAccessNextStateShortcutChanged: Defaults.setVariantDefaultValue("accessNextStateShortcut", accessNextStateShortcut)
    onAccessAllowWheelZoomHotKeyChanged: Defaults.setVariantDefaultValue("accessAllowWheelZoomHotKey", accessAllowWheelZoomHotKey)
    onAccessShowShortcutListHotKeyChanged: Defaults.setVariantDefaultValue("accessShowShortcutListHotKey", accessShowShortcutListHotKey)
    onAccessRemoteScrollInvertedChanged: store("accessRemoteScrollInverted", accessRemoteScrollInverted)
    onAccessRemoteScrollSpeedChanged: store("accessRemoteScrollSpeed", accessRemoteScrollSpeed)
    onBypassLoginScreenChanged: store("bypassLoginScreen", bypassLoginScreen)
    onDisableAutomaticWindowSizeChangesChanged: store("disableAutomaticWindowSizeChanges", disableAutomaticWindowSizeChanges)
    onShowDebugConnectedToggleChanged: store("showDebugConnectedToggle", showDebugConnectedToggle)
    // Kept like its sibling toggles, so the choice survives a restart.
    onShowVCModuleToggleChanged: store("showVCModuleToggle", showVCModuleToggle)
    onShowCanvasModuleToggleChanged: store("showCanvasModuleToggle", showCanvasModuleToggle)
    onShowCanvasAppUUIDLabelsChanged: store("showCanvasAppUUIDLabels", showCanvasAppUUIDLabels)
    onShowLocalCanvasOnConnectChanged: store("showLocalCanvasOnConnect", showLocalCanvasOnConnect)

    readonly property Connections schedulingConnections: Connections {
        target: settings.updatesManager
        ignoreUnknownSignals: true
        function onUpdatePreferenceInSettings() {
            settings.readNotificationPreferences()
        }
    }

    function readTouchBack() {
        if (touchBack)
            touchControlEnabled = touchBack.enabled
    }

    // Connections cannot name a handler for the component's enabledChanged: that name is its own
    // signal. The connection goes with this object, while the component lives on.
    Component.onCompleted: {
        if (touchBack)
            touchBack.enabledChanged.connect(settings, readTouchBack)
        readNotificationPreferences()
    }
}
