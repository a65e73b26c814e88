pragma Singleton
import QtQuick 2.15

// The hub screen's mode flags, shared by its screens.
QtObject {
    property bool singleModeOn: true
    property bool presentationModeOn: false
    property bool annotateModeOn: false
    property bool vcModeOn: false
    property bool whiteboardModeOn: false
    property bool zoomWebAppEnabled: false

    // A video conference takes the screen over, so the single-view mode ends with it.
    onVcModeOnChanged: {
        if (vcModeOn)
            singleModeOn = false;
    }
}
