import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A square tool button: an optional icon, drawn only in one colour of the theme, over an optional
// label. Pressing swaps the background, label and icon to their highlighted looks.
Button {
    id: control

    property alias initialImageColor: imageOverlay.color
    property real initialImageTransparency: 1
    property real highlightedImageTransparency: 0.6
    property color initialButtonColor: "#00000000"
    property color highlightedButtonColor: Qt.lighter(initialButtonColor)
    property real initialButtonTransparency: 1
    property real highlightedButtonTransparency: 1
    property alias sourcePath: iconImage.source
    property alias buttonText: buttonLabel.text
    property color buttonTextColor: "#000000"
    property color highlightedButtonTextColor: "white"
    property alias buttonTextSize: buttonLabel.font.pixelSize
    property alias boldText: buttonLabel.font.bold
    property alias label: buttonLabel

    focusPolicy: Qt.NoFocus
    implicitWidth: 35
    implicitHeight: 35
    padding: 0

    background: Rectangle {
        radius: OrbicasterTheme.buttonCornerRadius
        color: control.down ? control.highlightedButtonColor : control.initialButtonColor
        opacity: control.down ? control.highlightedButtonTransparency : control.initialButtonTransparency
    }

    contentItem: Item {
        Image {
            id: iconImage
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            sourceSize: Qt.size(width, height)
            visible: false
        }

        // The icon's own colours never show: only its shape, in the overlay's colour.
        ShaderEffect {
            id: imageOverlay

            property color color: OrbicasterTheme.primaryColor
            property variant source: ShaderEffectSource { sourceItem: iconImage; hideSource: true }

            anchors.centerIn: parent
            width: iconImage.paintedWidth
            height: iconImage.paintedHeight
            visible: iconImage.status === Image.Ready
            opacity: control.down ? control.highlightedImageTransparency : control.initialImageTransparency
            fragmentShader: "
                varying highp vec2 qt_TexCoord0;
                uniform sampler2D source;
                uniform lowp vec4 color;
                uniform lowp float qt_Opacity;
                void main() {
                    lowp float alpha = texture2D(source, qt_TexCoord0).a * color.a * qt_Opacity;
                    gl_FragColor = vec4(color.rgb * alpha, alpha);
                }"
        }

        Text {
            id: buttonLabel
            anchors.fill: parent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            color: control.down ? control.highlightedButtonTextColor : control.buttonTextColor
        }
    }
}
