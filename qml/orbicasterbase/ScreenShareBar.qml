import QtQuick 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// The bar over the desktop while this laptop shares in a session.
Item {
    id: bar

    property bool connected: false
    readonly property QtObject casting: OrbicasterClientManager.castingComponent
    readonly property bool shown: (casting ? casting.screenShareStarted : false) && connected
    readonly property alias window: windowLoader.item
    readonly property alias pickerWindow: pickerLoader.item

    Loader {
        id: windowLoader
        active: bar.shown
        sourceComponent: ScreenShareWindow {
            visible: true
        }
    }

    // The bar's "Switch Share" picker; made only while asked for.
    Loader {
        id: pickerLoader
        active: ScreenShareGlobal.screenSharePopupWindowOpen
        sourceComponent: ScreenSharePopupWindow {
        }
    }
}
