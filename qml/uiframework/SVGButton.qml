import QtQuick 2.15
import QtQuick.Controls 2.15

// A button showing a recoloured SVG icon. The icon is the content item rather than the
// background, so that a screen can give the button a background of its own and keep the icon.
Button {
    id: control

    enum Resize {
        AspectFit,
        AspectFitWidth,
        AspectFitHeight,
        None
    }

    property alias imageSource: icon.source
    property alias style: icon.style
    property alias baseStyle: icon.baseStyle
    // The same values as SVGImage's, so either type's names can be used.
    property int resize: SVGButton.AspectFit
    property alias image: icon.image
    property alias svgImage: icon

    padding: 0
    focusPolicy: Qt.NoFocus

    background: Item {}

    contentItem: SVGImage {
        id: icon
        resize: control.resize
    }
}
