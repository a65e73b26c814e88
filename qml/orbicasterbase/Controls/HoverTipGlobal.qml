pragma Singleton
import QtQuick 2.15
import DefaultsAccess 1.0

// Shared by all hover tips: once one tip has shown, the next ones show without their delay until
// a while passes without a tip showing.
Item {
    property bool disableHoverTipDelay: false
    property alias delayTimer: delayTimer

    Timer {
        id: delayTimer
        interval: Defaults.getIntDefault("globalHoverTipDelayInterval", 1500)
        repeat: false
        onTriggered: disableHoverTipDelay = false
    }
}
