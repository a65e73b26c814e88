import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// The switch of the settings lists: like OcSwitchButton, and always off until the user or a
// binding turns it on.
Switch {
    id: switchControl

    hoverEnabled: true
    checked: false
    implicitWidth: 36
    implicitHeight: 18
    padding: 0
    spacing: 0

    indicator: SwitchTrack {
        control: switchControl
    }
    contentItem: Item {}
}
