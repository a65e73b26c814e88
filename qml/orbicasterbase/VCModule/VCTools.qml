import QtQuick 2.15
import orbicasterbase 1.0

// The conference's own switches: camera and microphone mutes, and hanging up.
Row {
    id: tools
    objectName: "vcTools"

    property QtObject videoConference: null

    spacing: 10

    component MuteButton: ThemedSVGButton {
        id: muteButton
        property string onIcon
        property string offIcon
        width: 25
        height: 25
        checkable: true
        enabled: tools.videoConference !== null
        opacity: hovered ? 0.7 : 1
        imageSource: enabled && checked ? onIcon : offIcon
        style: ({ "primary": { "fill": !enabled ? OrbicasterTheme.neutralLightColor
                                                : checked ? OrbicasterTheme.positiveColor
                                                          : OrbicasterTheme.negativeColor } })
    }

    MuteButton {
        objectName: "vcCameraButton"
        onIcon: OrbicasterTheme.vcCamOn
        offIcon: OrbicasterTheme.vcCamOff
        checked: tools.videoConference ? tools.videoConference.muteVideo : false
        onClicked: tools.videoConference.muteVideo = !tools.videoConference.muteVideo
    }

    MuteButton {
        objectName: "vcMicrophoneButton"
        onIcon: OrbicasterTheme.vcMicOn
        offIcon: OrbicasterTheme.vcMicOff
        checked: tools.videoConference ? tools.videoConference.muteAudio : false
        onClicked: tools.videoConference.muteAudio = !tools.videoConference.muteAudio
    }

    Rectangle {
        width: 1
        height: 25
        color: OrbicasterTheme.neutralMediumColor
    }

    ThemedSVGButton {
        objectName: "vcHangUpButton"
        width: 25
        height: 25
        enabled: tools.videoConference !== null
        opacity: hovered ? 0.7 : 1
        imageSource: OrbicasterTheme.vcLeaeMeeting
        onClicked: tools.videoConference.joined = false
    }
}
