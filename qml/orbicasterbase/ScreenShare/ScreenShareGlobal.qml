pragma Singleton
import QtQuick 2.15

// The share flow's state, shared by the board's share button, the settings, the login page, the
// picker and the share bar.
QtObject {
    // The picker popup in the main window is open.
    property bool screenSharePopupOpen: false
    // "Share" was chosen on the login page: share as soon as the session is up.
    property bool shareScreenFromLogin: false
    // The picker chooses the default screen for the settings instead of sharing.
    property bool shareScreenFromSettings: false
    // The picker in its own window (from the share bar) is open.
    property bool screenSharePopupWindowOpen: false
    // The picker shows only the grid of the current source type.
    property bool shareMenuCollapsed: false

    signal shareDefaultScreen()
    signal showCollapsedShareMenu()
    signal showExpandedShareMenu()
}
