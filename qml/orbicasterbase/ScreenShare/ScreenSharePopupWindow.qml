import QtQuick 2.15
import QtQuick.Window 2.15
import orbicasterbase 1.0

// The picker in a window of its own, above everything, for switching what is shared while the
// main window is out of the way.
Window {
    id: pickerWindow

    readonly property alias popup: windowPopup

    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Dialog
    width: 600
    height: 700
    x: (Screen.width - width) / 2
    y: (Screen.height - height) / 2
    color: "transparent"
    visible: ScreenShareGlobal.screenSharePopupWindowOpen
    onVisibleChanged: {
        if (!visible)
            ScreenShareGlobal.screenSharePopupWindowOpen = false
    }

    ScreenSharePopup {
        id: windowPopup
        objectName: "screenSharePopupInWindow"
        shown: pickerWindow.visible
        onDismissed: ScreenShareGlobal.screenSharePopupWindowOpen = false
    }
}
