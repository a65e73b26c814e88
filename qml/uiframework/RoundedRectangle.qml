import QtQuick 2.15

// A rectangle rounded on one side only ("top", "left", "bottom" or "right"): a fully rounded
// rectangle reaching a radius past the square side, clipped there.
Item {
    id: root

    property string side: "top"
    property alias color: shape.color
    property alias radius: shape.radius
    property alias border: shape.border

    readonly property bool validSide: side === "top" || side === "left" || side === "bottom" || side === "right"

    clip: true

    // The default is a valid side, so any other value arrives as a change, the first one included.
    onSideChanged: {
        if (!validSide)
            console.warn("RoundedRectangle: unknown side \"" + side + "\", rounding all corners");
    }

    Rectangle {
        id: shape
        radius: 10
        x: root.side === "right" ? -radius : 0
        y: root.side === "bottom" ? -radius : 0
        width: root.width + (root.side === "left" || root.side === "right" ? radius : 0)
        height: root.height + (root.side === "top" || root.side === "bottom" ? radius : 0)
    }
}
