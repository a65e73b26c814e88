import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// Shown while a connection is under way. It follows connecting only once that has held for a
// moment, so a short flicker shows nothing; a failing attempt closes it and reports failed.
OCPopup {
    id: popup

    // Bound by the host: the session is connecting or the picker is at work.
    property bool connecting: false
    // The picker's state (ConnectionPicker.ConnectionState); 1 is fail.
    property int currentState: 0
    readonly property int failState: 1
    // One failure, one report: the host opens the failure popup for each.
    property bool failureReported: false

    signal failed()
    signal cancel()

    implicitWidth: OrbicasterTheme.connectionPopUpWidth
    implicitHeight: OrbicasterTheme.connectionPopUpHeight
    closePolicy: Popup.NoAutoClose

    function reportFailure() {
        if (failureReported)
            return;
        failureReported = true;
        close();
        // Later, not from inside the change of currentState: the host answers with the picker's
        // handleDisconnect, which changes currentState again.
        Qt.callLater(popup.emitFailed);
    }

    function emitFailed() {
        failed();
    }

    onConnectingChanged: delayTimer.restart()

    onCurrentStateChanged: {
        if (currentState !== failState)
            failureReported = false;
        else if (visible)
            reportFailure();
    }

    Timer {
        id: delayTimer
        interval: 100
        onTriggered: {
            if (!popup.connecting)
                popup.close();
            else if (popup.currentState === popup.failState)
                // The attempt failed before the popup showed (nothing to try, say): it would
                // otherwise stand open over an attempt that is already over.
                popup.reportFailure();
            else
                popup.open();
        }
    }

    contentItem: ConnectingIndicator {
        objectName: "connectingIndicator"
        onCancel: {
            delayTimer.stop();
            popup.close();
            popup.cancel();
        }
    }
}
