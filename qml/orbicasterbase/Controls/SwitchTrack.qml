import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// The look shared by the module's switches: the track fills the switch, the knob slides to the
// checked end.
Rectangle {
    id: track

    property Switch control

    width: control ? control.width : 0
    height: control ? control.height : 0
    radius: height / 2
    color: control && control.checked ? OrbicasterTheme.primaryColor : OrbicasterTheme.neutralMediumLightColor
    border.color: control && control.checked ? OrbicasterTheme.primaryColor : OrbicasterTheme.neutralMediumColor

    Rectangle {
        objectName: "knob"
        width: track.height
        height: track.height
        radius: height / 2
        x: track.control && track.control.checked ? track.width - width : 0
        color: track.control && track.control.down ? OrbicasterTheme.neutralMediumLightColor : OrbicasterTheme.primaryTextColor
        border.color: track.control && track.control.checked && track.control.down ? OrbicasterTheme.primaryColor
                                                                                    : OrbicasterTheme.neutralMediumColor

        Behavior on x {
            NumberAnimation { duration: 100 }
        }
    }
}
