import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.impl 2.12

// The busy indicator of every screen: the standard one, whose fade in and out runs on the
// interface thread. The standard fade is an animator, which only a frame the window draws moves
// on: started on an indicator that shows nothing (one that stops as its popup closes or its page
// hides it), it never ends, and the window goes on preparing frames for it without end, sixty a
// second with nothing on the screen changing.
BusyIndicator {
    id: control

    contentItem: BusyIndicatorImpl {
        implicitWidth: 48
        implicitHeight: 48

        pen: control.palette.dark
        fill: control.palette.dark

        running: control.running
        opacity: control.running ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
    }
}
