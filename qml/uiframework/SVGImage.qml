import QtQuick 2.15
import QmlUiFramework 1.0

// An SVG icon recoloured through an SVGModifier. The picture is rendered at the size it is shown
// at (see resize), so it stays sharp at any scale.
Item {
    id: root

    enum Resize {
        AspectFit,
        AspectFitWidth,
        AspectFitHeight,
        None
    }

    property alias source: modifier.source
    property alias style: modifier.style
    property alias baseStyle: modifier.baseStyle
    property int resize: SVGImage.AspectFit
    property alias image: image
    property alias modifier: modifier
    property alias status: image.status

    // Only the sides the picture decides: a side the item's own size drives must not feed back
    // into the size the picture is rendered at.
    implicitWidth: resize === SVGImage.None || resize === SVGImage.AspectFitHeight ? image.implicitWidth : 0
    implicitHeight: resize === SVGImage.None || resize === SVGImage.AspectFitWidth ? image.implicitHeight : 0

    SVGModifier {
        id: modifier
    }

    Image {
        id: image
        anchors.centerIn: parent
        width: root.resize === SVGImage.AspectFit || root.resize === SVGImage.AspectFitWidth ? root.width : implicitWidth
        height: root.resize === SVGImage.AspectFit || root.resize === SVGImage.AspectFitHeight ? root.height : implicitHeight
        fillMode: Image.PreserveAspectFit
        // A restyled picture gets a new address, so the cache would only hold dead renderings.
        cache: false
        source: modifier.source.toString() === "" ? "" : modifier.imagePath
        sourceSize: {
            switch (root.resize) {
            case SVGImage.AspectFitWidth:
                return Qt.size(Math.max(0, Math.round(root.width)), 0);
            case SVGImage.AspectFitHeight:
                return Qt.size(0, Math.max(0, Math.round(root.height)));
            case SVGImage.None:
                return Qt.size(0, 0);
            default:
                return Qt.size(Math.max(0, Math.round(root.width)), Math.max(0, Math.round(root.height)));
            }
        }
    }
}
