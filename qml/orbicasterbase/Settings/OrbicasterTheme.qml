pragma Singleton
import QtQuick 2.15
import QmlUiFramework 1.0
import DefaultsAccess 1.0

// The interface's theme: the values below are the light theme and the defaults; ThemeSettings
// applies the dark theme or the user's theme file over them. Screens take every colour, size,
// font and icon from here, never a literal of their own.
ThemeManager {
    objectName: "orbicasterTheme"
    path: Defaults.getStringDefault("themePath")

    // Fonts: the weights the screens use, loaded from the Fonts bundle; all make the one family
    // fontFamilyMain, whose weights are picked through font.weight.
    property string fontFamilyMain: "Montserrat"
    property FontLoader fontRegular: FontLoader { source: "qrc:/Fonts/Montserrat-Regular.ttf" }
    property FontLoader fontMedium: FontLoader { source: "qrc:/Fonts/Montserrat-Medium.ttf" }
    property FontLoader fontSemiBold: FontLoader { source: "qrc:/Fonts/Montserrat-SemiBold.ttf" }
    property FontLoader fontBold: FontLoader { source: "qrc:/Fonts/Montserrat-Bold.ttf" }
    property FontLoader fontThin: FontLoader { source: "qrc:/Fonts/Montserrat-Thin.ttf" }

    // Colours
    property color baseColor: "#ffffff"
    property color primaryColor: "#06a5d5"
    property color secondaryColor: "#02628c"
    property color tertiaryColor: "#00ced8"
    property color hoverColor: "#e3eef2"
    property color negativeColor: "#ce0023"
    property color positiveColor: "#118c5a"
    property color neutralLightColor: "#eeeeee"
    property color neutralMediumLightColor: "#d5d9dc"
    property color neutralMediumColor: "#999999"
    property color neutralDarkColor: "#444444"
    property color dividerGray: "#d8d8d8"
    property color primaryTextColor: "#1d2730"
    property color secondaryTextColor: "#4e5d66"
    property color tertiaryTextColor: "#02628c"
    property color accessBackingColor: "#eef1f3"
    property color toolsButtonPrimaryColor: "#06a5d5"
    property color toolsButtonSecondaryColor: "#ffffff"
    property color hoverTipTextColor: "#ffffff"
    property color hoverTipBackingColor: "#1d2730"
    property color q7nOrange: "#ff6900"
    property color q7nGreen: "#cfff06"
    property color moduleShadowColor: "#40000000"
    property color popupBackingColor: "#ffffff"
    property color noteWhiteColor: "#ffffff"
    property color noteBlackColor: "#000000"
    property color connectingIndicatorColor: "#06a5d5"
    property color debugToggleBacking: "#eeeeee"
    property color raiseHandGreen: "#2fb344"

    // Canvas
    property color canvasTopGradientColor: "#f7f8f9"
    property color canvasBottomGradientColor: "#e6e9eb"
    property color canvasKeyBackingColor: "#ffffff"
    property color canvasKeyViewportColor: "#3006a5d5"
    property size canvasSize: Qt.size(6400, 3900)
    property real canvasAspectRatio: canvasSize.width / canvasSize.height
    property int canvasUnscaledWidth: 900

    // Layout
    property int moduleCornerRadius: 5
    property int buttonCornerRadius: 3
    property int moduleMargin: 10
    property int toolsModuleButtonHeight: 30
    property int toolsModuleButtonWidth: 40
    property bool windowDark: false
    property int headerHeight: 50
    property real buttonHighlightFactor: 1.1
    property int accessControlsHeight: 30
    property bool useBlurBacking: true
    property real controlBackingColorFactor: 0.95
    property int debugToolHeight: 20

    // Gradients of the window background and of the panels in front of it
    property color backgroundGradientTopColor: "#bbffffff"
    property color backgroundGradientBottomColor: "#77e6eaed"
    property color backgroundGradientTopColorOpaque: "#ffffff"
    property color backgroundGradientBottomColorOpaque: "#e6eaed"
    property color backgroundGradientMidColor: "#bbffffff"
    property color backgroundGradientMidColorOpaque: "#ffffff"
    property color foregroundGradientTopColor: "#ffffff"
    property color foregroundGradientBottomColor: "#f2f4f5"

    // The base style of every restyled SVG icon: its CSS classes take the theme's colours.
    property var svgStyle: ({
        "base": { "fill": baseColor },
        "primary": { "fill": primaryColor },
        "secondary": { "fill": secondaryColor },
        "tertiary": { "fill": tertiaryColor },
        "hover": { "fill": hoverColor },
        "negative": { "fill": negativeColor },
        "positive": { "fill": positiveColor },
        "neutralLight": { "fill": neutralLightColor },
        "neutralMedium": { "fill": neutralMediumColor },
        "neutralDark": { "fill": neutralDarkColor }
    })

    // Widths of the drawing tools and of their markers in the interface
    property int smallDrawingWidth: 6
    property int mediumDrawingWidth: 10
    property int largeDrawingWidth: 20
    property int smallEraserWidth: 48
    property int mediumEraserWidth: 96
    property int largeEraserWidth: 192
    property int smallUiWidth: 3
    property int mediumUiWidth: 4
    property int largeUiWidth: 5
    property int textWidth: 10

    // The connection pop-up
    property int connectionPopUpWidth: 331
    property int connectionPopUpHeight: 140
    property int cancelButtonMargin: 15
    property int cancelButtonWidth: 163
    property int cancelButtonHeight: 30

    // Icons
    readonly property string assetFolder: "qrc:/ui_assets/Orbicaster3/"
    property string ocLoginLogoIcon: assetFolder + "logo-login-icon.svg"
    property string ocLoginLogoText: assetFolder + "logo-login-text.svg"
    property string vcAudioOn: assetFolder + "vc-audio-on.svg"
    property string vcAudioOff: assetFolder + "vc-audio-off.svg"
    property string vcMicOn: assetFolder + "vc-mic-on.svg"
    property string vcMicOff: assetFolder + "vc-mic-off.svg"
    property string vcCamOn: assetFolder + "vc-cam-on.svg"
    property string vcCamOff: assetFolder + "vc-cam-off.svg"
    property string vcLeaeMeeting: assetFolder + "vc-leave-meeting.svg"
    property string ocLogoPath: assetFolder + "logo-orbicaster.svg"
    property string ocLogoOrangePath: assetFolder + "logo-orbicaster-orange.svg"
    property string ocLogoRecordingPath: assetFolder + "logo-orbicaster-recording.svg"
    property string recordingIconPath: assetFolder + "icon-recording.svg"
    property string playButtonPath: assetFolder + "btn-play.svg"
    property string pauseButtonPath: assetFolder + "btn-pause.svg"
    property string settingsPath: assetFolder + "btn-settings.svg"
    property string poweredByQ7NPath: assetFolder + "powered-by-q7n.svg"
    property string toggleOn: assetFolder + "toggle-on.svg"
    property string toggleOff: assetFolder + "toggle-off.svg"
    property string closeCanvasButton: assetFolder + "btn-close-canvas.svg"
}
