import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.13
import Qt.labs.platform 1.1 as MenuControls
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import ConnectionPicker 1.0
import ConnectionStatus 1.0
import OCUpdater 1.0
import ApplicationReporter 1.0
import DefaultsAccess 1.0
import Scheduling 1.0
import RegistrationEventManager 1.0
import "DebugTools"
import "Header"
import "MainBoard"
import "Popups"
// Qualified: the folder also holds the file of the Settings singleton.
import "Settings" as SettingsScreens

// The root of the interface: the login page while there is no session, the board while there is
// one, and every popup above both.
Rectangle {
    id: orbicaster
    objectName: "orbicaster"

    property bool keyboardEnabled: false
    readonly property bool sessionOpen: OrbicasterClientManager.connectionStatus !== ConnectionStatus.Closed
    readonly property bool connected: debugConnected || sessionOpen
    // The board is in view: shown without a session, or its session is up and no popup of the
    // connection stands over it any more. The window takes the board's size only then: grown
    // while the password or connecting popup is up, every step of the growth draws the blurred
    // board anew, and the window shows unpainted parts until the drawing has caught up.
    readonly property bool boardInView: connected && (debugConnected || d.sessionShown)
    // A board without a session, for working on the board's screens.
    property bool debugConnected: false
    property Window appWindow: null
    // The window has the size of the page shown (it is not on its way to another).
    property bool windowSettled: true

    property int loginInitialWidth: 600
    property int loginInitialHeight: 700
    property int loginMinimumWidth: 500
    property int loginMinimumHeight: 500
    property int connectedInitialWidth: 1300
    property int connectedInitialHeight: 800
    property int connectedMinimumWidth: 500
    property int connectedMinimumHeight: 400

    readonly property alias menuControls: menuBarLoader.item
    readonly property QtObject settingsWindow: settingsDialog
    readonly property QtObject castingComponent: OrbicasterClientManager.castingComponent
    readonly property bool screenShareStarted: castingComponent ? castingComponent.screenShareStarted : false
    readonly property bool windowVisible: !screenShareStarted
                                          || (castingComponent ? castingComponent.screenSharePaused : false)
    readonly property bool transparent_color: Qt.platform.os === "osx" && !connected

    readonly property alias pageStack: pageStack
    readonly property alias connectionPicker: connectionPicker
    readonly property alias updaterPopup: updaterPopup
    readonly property alias installerProgressPopup: installerProgressPopup
    readonly property alias systemTray: systemTray

    // The login screen can be skipped only while the debug settings are on: a stored switch alone
    // must not leave a user on a board with no session and no way back.
    function loginBypassAllowed() {
        if (!Settings.bypassLoginScreen)
            return false
        if (!Defaults.getBoolDefault("enableDebugSettings")) {
            console.info("Orbicaster: bypassLoginScreen is ignored while enableDebugSettings is off")
            return false
        }
        return true
    }

    function report(activity, extra) {
        var entry = {"activity": activity, "type": "Orbicaster", "session": connectionPicker.sessionId}
        for (var key in extra)
            entry[key] = extra[key]
        ApplicationReporter.send(entry)
    }

    function connectDevice(key, ip) {
        connectionPicker.tryConnectionWithInfo(key, ip)
        report("connect", {})
    }

    function connectDeviceWithInfo(info) {
        connectionPicker.tryConnectionWithInfo(info)
    }

    function disconnectSession() {
        OrbicasterClientManager.disconnectConnection()
    }

    function openSettings() {
        settingsDialog.open()
    }

    function openRegistration() {
        settingsDialog.openRegistrationTab()
    }

    // The board's share button and the login page share; the settings only choose the default.
    function shareDefaultScreen() {
        ScreenShareGlobal.shareScreenFromSettings = false
        ScreenShareGlobal.shareDefaultScreen()
    }

    function chooseDefaultScreen() {
        ScreenShareGlobal.shareScreenFromSettings = true
        ScreenShareGlobal.shareDefaultScreen()
    }

    // The gradient replaces the colour, but a fully transparent colour would skip the drawing.
    gradient: Gradient {
        GradientStop {
            position: 0.0
            color: orbicaster.transparent_color ? OrbicasterTheme.backgroundGradientTopColor
                                                : OrbicasterTheme.backgroundGradientTopColorOpaque
        }
        GradientStop {
            position: 0.15
            color: orbicaster.transparent_color ? OrbicasterTheme.backgroundGradientMidColor
                                                : OrbicasterTheme.backgroundGradientMidColorOpaque
        }
        GradientStop {
            position: 1.0
            color: orbicaster.transparent_color ? OrbicasterTheme.backgroundGradientBottomColor
                                                : OrbicasterTheme.backgroundGradientBottomColorOpaque
        }
    }

    onConnectedChanged: {
        if (connected) {
            // By its file, so that the board's types (and the controls they use) load with its
            // first showing rather than with the login page at every start.
            pageStack.push(Qt.resolvedUrl("MainBoard/MainBoard.qml"), {
                               "objectName": "mainBoard",
                               "clip": true,
                               "root": orbicaster,
                               "headerTrailingInset": Qt.binding(function() {
                                   return helpMenuButton.width + OrbicasterTheme.moduleMargin
                               })
                           }, StackView.Immediate)
            report("connected", {})
        } else {
            if (pageStack.depth > 1)
                pageStack.pop(null, StackView.Immediate)
            report("disconnected", {})
        }
    }

    Component.onCompleted: debugConnected = loginBypassAllowed()

    QtObject {
        id: d

        // The session has once been up with nothing over the board; kept until the session ends,
        // so that a later reconnection inside it does not shrink the window.
        property bool sessionShown: false
        readonly property bool sessionClear: OrbicasterClientManager.connectionStatus === ConnectionStatus.Connected
                                             && !connectingPopup.visible && !passwordPopup.visible
        onSessionClearChanged: {
            if (sessionClear)
                sessionShown = true
        }

        // The hub ended the session: its popup opens once the window has the login page's size,
        // so that it shows whole, with its reason, where it stays; a window that never gets
        // there does not keep the reason from the user.
        property bool sessionEndToTell: false

        function tellSessionEnd(waitedEnough) {
            if (!sessionEndToTell || !(orbicaster.windowSettled || waitedEnough))
                return
            sessionEndToTell = false
            sessionEndWait.stop()
            endSessionPopup.open()
        }
    }

    onWindowSettledChanged: d.tellSessionEnd(false)

    Timer {
        id: sessionEndWait
        interval: 5000
        onTriggered: d.tellSessionEnd(true)
    }

    onSessionOpenChanged: {
        if (!sessionOpen)
            d.sessionShown = false
    }

    Connections {
        target: Settings
        function onBypassLoginScreenChanged() {
            orbicaster.debugConnected = orbicaster.loginBypassAllowed()
        }
    }

    // Only a desktop with a global menu bar has a platform one; elsewhere the Help menu lives in
    // the window.
    Loader {
        id: menuBarLoader
        active: Qt.platform.os === "osx"
        sourceComponent: MenuControls.MenuBar {
            MenuControls.Menu {
                title: qsTr("&Help")

                MenuControls.MenuItem {
                    text: qsTr("Check for &Update (") + Qt.application.version + qsTr(" Installed)")
                    onTriggered: OCUpdater.checkForUpdate()
                }
            }
        }
    }

    StackView {
        id: pageStack
        objectName: "pageStack"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: statusMessageBar.top
        initialItem: loginComponent
    }

    // What the session has to say, below whichever page is shown (the board, or the login page the
    // window returns to when a session ends), so that it never covers a control of the page.
    Rectangle {
        id: statusMessageBar
        objectName: "statusMessageBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: statusMessageLine.message !== ""
        height: visible ? statusMessageLine.implicitHeight : 0
        color: OrbicasterTheme.baseColor

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: OrbicasterTheme.dividerGray
        }

        StatusMessageLine {
            id: statusMessageLine
            anchors.fill: parent
            anchors.leftMargin: OrbicasterTheme.moduleMargin / 2
            anchors.rightMargin: OrbicasterTheme.moduleMargin / 2
            textObjectName: "statusMessageText"
            dismissObjectName: "statusMessageDismiss"
        }
    }

    Component {
        id: loginComponent

        Login {
            objectName: "loginPage"
            onConnectDevice: orbicaster.connectDevice(key, ip)
            onConnectDeviceWithInfo: orbicaster.connectDeviceWithInfo(info)
            onSendForwardRegistrationSelected: orbicaster.openRegistration()
            onSettingsSelected: orbicaster.openSettings()
        }
    }

    HelpMenuButton {
        id: helpMenuButton
        // It sits in the board's header, which goes while a canvas has the whole board.
        visible: !(pageStack.currentItem && pageStack.currentItem.canvasFullScreen === true)
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: (OrbicasterTheme.headerHeight - height) / 2
        anchors.rightMargin: OrbicasterTheme.moduleMargin
        z: 1
    }

    ConnectingIndicatorPopup {
        id: connectingPopup
        objectName: "connectingPopup"
        connecting: (OrbicasterClientManager.connectionStatus === ConnectionStatus.Connecting
                     || connectionPicker.currentState !== 0) && !passwordPopup.visible
        currentState: connectionPicker.currentState
        onFailed: {
            connectionFailedPopup.open()
            connectionPicker.handleDisconnect()
            orbicaster.report("error", {"error": "connection failure"})
        }
        onCancel: {
            OrbicasterClientManager.disconnectConnection()
            connectionPicker.handleDisconnect()
            orbicaster.report("disconnect", {})
        }
    }

    ConnectionFailedIndicatorPopup {
        id: connectionFailedPopup
        objectName: "connectionFailedPopup"
    }

    EndSessionPopup {
        id: endSessionPopup
        objectName: "endSessionPopup"
    }

    PasswordPopup {
        id: passwordPopup
        objectName: "passwordPopup"
        worldModeKey: connectionPicker.worldModeKey
    }

    UpdaterPopup {
        id: updaterPopup
    }

    InstallerProgressPopup {
        id: installerProgressPopup
    }

    ScreenShareBar {
        id: screenShareBar
        objectName: "screenShareBar"
        connected: orbicaster.connected
    }

    SystemTray {
        id: systemTray
        connected: orbicaster.connected
        recording: orbicaster.screenShareStarted
        window: orbicaster.appWindow
    }

    ConnectionPicker {
        id: connectionPicker
    }

    Connections {
        target: OCUpdater
        function onUpdateAvailable() {
            updaterPopup.updateAvailable = true
            updaterPopup.open()
        }
        function onNoUpdateAvailable() {
            updaterPopup.updateAvailable = false
            updaterPopup.open()
        }
        function onInstallationStarted() {
            updaterPopup.close()
            installerProgressPopup.installationComplete = false
            installerProgressPopup.installationSuccessful = true
            installerProgressPopup.open()
        }
        function onInstallationComplete(success) {
            installerProgressPopup.installationSuccessful = success
            installerProgressPopup.installationComplete = true
        }
    }

    Connections {
        target: OrbicasterClientManager
        function onSessionEnded() {
            d.sessionEndToTell = true
            sessionEndWait.restart()
            d.tellSessionEnd(false)
        }
        // The hub stayed away too long and the session is over, as after CANCEL; the reason is
        // said where the window shows the monitor's texts, and the window comes forward to say it
        // (from a cast it shows again by itself, as the cast has ended).
        function onHubLost(reason) {
            passwordPopup.close()
            connectionPicker.handleDisconnect()
            orbicaster.report("error", {"error": "hub lost"})
            if (orbicaster.appWindow && orbicaster.appWindow.visible) {
                orbicaster.appWindow.raise()
                orbicaster.appWindow.requestActivate()
            }
        }
        // The hub asks for its password again: the cast has ended (the window is back by itself),
        // and the password popup opens over the board. A share picker left open (the bar's own
        // stands above every window) would hide it, and could cast before the hub admits us again.
        function onAdmissionWithdrawn() {
            ScreenShareGlobal.screenSharePopupOpen = false
            ScreenShareGlobal.screenSharePopupWindowOpen = false
            if (orbicaster.appWindow && orbicaster.appWindow.visible) {
                orbicaster.appWindow.raise()
                orbicaster.appWindow.requestActivate()
            }
        }
        // "Share" on a recent connection asked for the screen once the session is up.
        function onPeerConnectionConnected() {
            var login = pageStack.get(0)
            if (login)
                login.shareOnConnect = false
            if (ScreenShareGlobal.shareScreenFromLogin)
                orbicaster.shareDefaultScreen()
        }
    }

    Connections {
        target: RegistrationEventManager
        function onAddUserSignal(email) {
            SchedulingClientController.addUser(email)
        }
    }

    MeetingNotifier {
        objectName: "meetingNotifier"
        calendarManager: SchedulingClientController.updatesManager ? SchedulingClientController.updatesManager.calendarManager
                                                                    : null
        onMessage: systemTray.notify(title, text)
    }

    Connections {
        target: OrbicasterClientManager.receiveDownload
        function onDownloadReceived(filename) {
            systemTray.receivedDownload(filename)
        }
    }

    ScreenShareBehavior {
        id: screenShareBehavior
        objectName: "screenShareBehavior"
    }

    ScreenSharePopup {
        id: screenSharePopup
        objectName: "screenSharePopup"
    }

    SettingsScreens.SettingsDialog {
        id: settingsDialog
        onShareDefaultScreenRequested: orbicaster.chooseDefaultScreen()
    }

    DebugTools {
        root: orbicaster
        anchors.left: parent.left
        anchors.bottom: statusMessageBar.top
        anchors.margins: 5
    }
}
