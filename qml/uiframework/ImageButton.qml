import QtQuick 2.15
import QtQuick.Controls 2.15

// A button drawing an image tinted with one colour (the image's alpha is kept, its colours are
// not): the selected image and colour while checked, the unselected ones otherwise, and the
// highlight colour while pressed. Background and border follow the same three states.
Button {
    id: control

    property int imageWidth: 40
    property int imageHeight: 40
    property url selectedImageSource
    property url unselectedImageSource
    property color selectedImageColor: "white"
    property color unselectedImageColor: "white"
    property color highlightImageColor: "#999999"
    property bool colorOverlayEnabled: true

    property color checkedColor: "transparent"
    property color uncheckedColor: "transparent"
    property color pressedColor: "transparent"
    property color checkedBorderColor: "transparent"
    property color uncheckedBorderColor: "transparent"
    property color pressedBorderColor: "transparent"
    property int checkedBorderWidth: 0
    property int uncheckedBorderWidth: 0
    property int pressedBorderWidth: 0
    property real radius: 0

    readonly property url currentImageSource: checked ? selectedImageSource : unselectedImageSource
    readonly property color currentImageColor: pressed ? highlightImageColor
                                                       : (checked ? selectedImageColor : unselectedImageColor)
    property alias image: image

    padding: 0
    focusPolicy: Qt.NoFocus
    implicitWidth: imageWidth
    implicitHeight: imageHeight

    background: Rectangle {
        radius: control.radius
        color: control.pressed ? control.pressedColor : (control.checked ? control.checkedColor : control.uncheckedColor)
        border.color: control.pressed ? control.pressedBorderColor
                                      : (control.checked ? control.checkedBorderColor : control.uncheckedBorderColor)
        border.width: control.pressed ? control.pressedBorderWidth
                                      : (control.checked ? control.checkedBorderWidth : control.uncheckedBorderWidth)
    }

    contentItem: Item {
        Image {
            id: image
            anchors.centerIn: parent
            width: control.imageWidth
            height: control.imageHeight
            sourceSize: Qt.size(control.imageWidth, control.imageHeight)
            fillMode: Image.PreserveAspectFit
            source: control.currentImageSource
        }

        ShaderEffectSource {
            id: imageTexture
            sourceItem: image
            hideSource: control.colorOverlayEnabled
            visible: false
        }

        ShaderEffect {
            anchors.fill: image
            visible: control.colorOverlayEnabled && image.status === Image.Ready
            property variant source: imageTexture
            property color tint: control.currentImageColor
            fragmentShader: "
                varying highp vec2 qt_TexCoord0;
                uniform sampler2D source;
                uniform lowp vec4 tint;
                uniform lowp float qt_Opacity;
                void main() {
                    lowp float alpha = texture2D(source, qt_TexCoord0).a;
                    gl_FragColor = vec4(tint.rgb * tint.a, tint.a) * alpha * qt_Opacity;
                }"
        }
    }
}
