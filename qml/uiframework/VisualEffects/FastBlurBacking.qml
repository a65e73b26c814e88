import QtQuick 2.15

// A frosted backing for a popup: the part of backingItem under this item, blurred, over a
// colour. The blur is cheap on purpose: the backing is sampled at a fraction of its size (a
// fraction that shrinks as the radius grows) and a 13-tap filter smooths the result, which the
// GPU's linear filtering then stretches back.
Item {
    id: root

    property Item backingItem
    property real radius: 48
    property color color: "transparent"
    // The backing's pixels follow it while it changes; false keeps the first picture.
    property bool live: true
    // The area of backingItem behind this item; follows this item's own moves, call
    // updateSourceRect() after an ancestor moved.
    property rect sourceRect: Qt.rect(0, 0, 0, 0)

    function updateSourceRect() {
        if (!backingItem) {
            sourceRect = Qt.rect(0, 0, 0, 0);
            return;
        }
        var area = root.mapToItem(backingItem, 0, 0, width, height);
        sourceRect = Qt.rect(area.x, area.y, area.width, area.height);
    }

    onBackingItemChanged: updateSourceRect()
    onXChanged: updateSourceRect()
    onYChanged: updateSourceRect()
    onWidthChanged: updateSourceRect()
    onHeightChanged: updateSourceRect()
    Component.onCompleted: updateSourceRect()

    Rectangle {
        anchors.fill: parent
        color: root.color
    }

    ShaderEffectSource {
        id: backing
        sourceItem: root.backingItem
        sourceRect: root.sourceRect
        live: root.live
        smooth: true
        visible: false
        readonly property real reduction: Math.max(1, root.radius / 6)
        textureSize: Qt.size(Math.max(1, Math.ceil(root.width / reduction)), Math.max(1, Math.ceil(root.height / reduction)))
    }

    ShaderEffect {
        anchors.fill: parent
        visible: root.backingItem !== null && root.width > 0 && root.height > 0
        property variant source: backing
        property size texelStep: Qt.size(1 / backing.textureSize.width, 1 / backing.textureSize.height)
        fragmentShader: "
            varying highp vec2 qt_TexCoord0;
            uniform sampler2D source;
            uniform highp vec2 texelStep;
            uniform lowp float qt_Opacity;
            void main() {
                highp vec2 s = texelStep * 1.5;
                lowp vec4 sum = texture2D(source, qt_TexCoord0) * 0.2;
                sum += texture2D(source, qt_TexCoord0 + vec2(s.x, 0.0)) * 0.1;
                sum += texture2D(source, qt_TexCoord0 - vec2(s.x, 0.0)) * 0.1;
                sum += texture2D(source, qt_TexCoord0 + vec2(0.0, s.y)) * 0.1;
                sum += texture2D(source, qt_TexCoord0 - vec2(0.0, s.y)) * 0.1;
                sum += texture2D(source, qt_TexCoord0 + s) * 0.05;
                sum += texture2D(source, qt_TexCoord0 - s) * 0.05;
                sum += texture2D(source, qt_TexCoord0 + vec2(s.x, -s.y)) * 0.05;
                sum += texture2D(source, qt_TexCoord0 + vec2(-s.x, s.y)) * 0.05;
                sum += texture2D(source, qt_TexCoord0 + vec2(2.0 * s.x, 0.0)) * 0.05;
                sum += texture2D(source, qt_TexCoord0 - vec2(2.0 * s.x, 0.0)) * 0.05;
                sum += texture2D(source, qt_TexCoord0 + vec2(0.0, 2.0 * s.y)) * 0.05;
                sum += texture2D(source, qt_TexCoord0 - vec2(0.0, 2.0 * s.y)) * 0.05;
                gl_FragColor = sum * qt_Opacity;
            }"
    }
}
