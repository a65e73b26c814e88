import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.13
import orbicasterbase 1.0
import SystemWindowModifier 1.0
import OrbicasterClientManager 1.0

// The application window. Its size follows the page: the login page's size without a session,
// the board's once the board is in view; the size the user gave the login window is restored
// on the way back.
ApplicationWindow {
    id: window
    objectName: "applicationWindow"

    property bool connected: orbicaster.connected
    // The size follows the board once it is in view, not as soon as the session opens.
    readonly property bool boardSize: orbicaster.boardInView
    property rect lastLoginWindowFrame: Qt.rect(0, 0, 0, 0)
    property bool adjustSizeWithWindowModifier: true
    property bool disableAutomaticWindowSizeChanges: Settings.disableAutomaticWindowSizeChanges
    // The size the page asks for, taken (as far as the screen has room) once the window has moved
    // to where it fits.
    property size pendingSize: Qt.size(0, 0)
    // How fast the window grows and shrinks, in pixels a second.
    readonly property int resizeVelocity: 4000
    // On its way to the size of the page shown: from the page's change until the window manager
    // has applied the last step. What opens with the page (the end of a session's popup) waits
    // for it, rather than showing in a window of a size it is about to leave.
    readonly property bool resizing: d.sizeAsked || xAnimation.running || yAnimation.running
                                     || pendingSize.width > 0 || windowUpdater.resizing
    // The part of the window the screen shows: popups centre on it.
    readonly property rect visibleArea: windowUpdater.visibleArea

    function updateWindowSize() {
        minimumWidth = boardSize ? orbicaster.connectedMinimumWidth : orbicaster.loginMinimumWidth
        minimumHeight = boardSize ? orbicaster.connectedMinimumHeight : orbicaster.loginMinimumHeight
        if (disableAutomaticWindowSizeChanges) {
            d.sizeAsked = false
            return
        }

        var frame
        if (boardSize) {
            lastLoginWindowFrame = Qt.rect(x, y, width, height)
            frame = Qt.rect(x, y, orbicaster.connectedInitialWidth, orbicaster.connectedInitialHeight)
        } else if (lastLoginWindowFrame.width > 0) {
            frame = lastLoginWindowFrame
        } else {
            frame = Qt.rect(x, y, orbicaster.loginInitialWidth, orbicaster.loginInitialHeight)
        }

        // Keep the window on its screen: a window that would run off the screen moves back, and
        // one larger than the screen can show (less the window manager's frame) takes what it can
        // (the window modifier fits the size it is led to, and gives it the rest once the screen
        // has room for it).
        var wanted = Qt.size(frame.width, frame.height)
        frame = windowUpdater.fittedGeometry(frame)
        var newX = frame.x
        var newY = frame.y
        // A window that has to move goes there first and takes its new size after: resized in
        // place it could run off the screen, and the window manager would cut it short.
        pendingSize = wanted
        var moving = false
        if (newX !== x) {
            xAnimation.to = newX
            xAnimation.restart()
            moving = true
        }
        if (newY !== y) {
            yAnimation.to = newY
            yAnimation.restart()
            moving = true
        }
        if (!moving)
            applyPendingSize()
        d.sizeAsked = false
    }

    function applyPendingSize() {
        if (xAnimation.running || yAnimation.running || pendingSize.width <= 0)
            return
        // In steps, each asked of the window manager once the last one is drawn: a step that
        // lands while a frame is being drawn shows that frame at a size it was not drawn for,
        // with black along the edges the window grew by.
        windowUpdater.resizeWindow(pendingSize.width, pendingSize.height, resizeVelocity)
        pendingSize = Qt.size(0, 0)
    }

    title: "Orbicaster"
    // Every frame starts filled with this colour. While the window grows, the window manager
    // applies a step before the frame for it is ready: the frame then covers the grown window, but
    // the page only the size it was laid out for, and the rest shows this colour until the next
    // frame. Transparent shows there as black wherever windows are not blended with what is
    // behind them; only the see-through window needs it.
    color: orbicaster.transparent_color ? "transparent" : OrbicasterTheme.backgroundGradientMidColorOpaque
    visible: orbicaster.windowVisible
    width: orbicaster.loginInitialWidth
    height: orbicaster.loginInitialHeight
    minimumWidth: orbicaster.loginMinimumWidth
    minimumHeight: orbicaster.loginMinimumHeight

    // The root item changes the page first; the window follows once that has settled.
    onBoardSizeChanged: {
        d.sizeAsked = true
        timer.restart()
    }

    QtObject {
        id: d

        // The page asked for its size, and the window has not set out for it yet.
        property bool sizeAsked: false
    }

    // Back from a cast, the window comes to the front again.
    onVisibleChanged: {
        if (visible) {
            raise()
            requestActivate()
        }
    }

    // The program keeps running when its last window closes; closing this one ends it.
    onClosing: Qt.quit()

    Timer {
        id: timer
        interval: 10
        repeat: false
        running: false
        onTriggered: window.updateWindowSize()
    }

    NumberAnimation {
        id: xAnimation
        target: window
        property: "x"
        to: 0
        duration: 200
        easing.type: Easing.InOutQuad
        onFinished: window.applyPendingSize()
    }

    NumberAnimation {
        id: yAnimation
        target: window
        property: "y"
        to: 0
        duration: 200
        easing.type: Easing.InOutQuad
        onFinished: window.applyPendingSize()
    }

    Orbicaster {
        id: orbicaster
        anchors.fill: parent
        appWindow: window
        windowSettled: !window.resizing
    }

    SystemWindowModifier {
        id: windowUpdater
        titleBarHidden: true
        expandedHeaderHeight: 50
        blurred: orbicaster.transparent_color
        hidden: !orbicaster.windowVisible
        // A strip the window grows by shows the page's colour until the page is drawn there.
        backgroundColor: OrbicasterTheme.backgroundGradientMidColorOpaque
        darkMode: ThemeSettings.autoDarkMode ? SystemWindowModifier.Auto
                                             : OrbicasterTheme.windowDark ? SystemWindowModifier.ForceDark
                                                                          : SystemWindowModifier.ForceLight
    }
}
