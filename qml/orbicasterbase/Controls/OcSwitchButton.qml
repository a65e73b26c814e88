import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// An on/off switch in the theme's colours: a rounded track with a round knob at the checked end.
Switch {
    id: switchControl

    hoverEnabled: true
    implicitWidth: 36
    implicitHeight: 18
    padding: 0
    spacing: 0

    indicator: SwitchTrack {
        control: switchControl
    }
    contentItem: Item {}
}
