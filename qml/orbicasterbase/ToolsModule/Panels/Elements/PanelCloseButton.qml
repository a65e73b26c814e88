import QtQuick 2.15
import orbicasterbase 1.0

// The small close button at a panel's top right corner.
ThemedSVGButton {
    width: 25
    height: 25
    imageSource: OrbicasterTheme.closeCanvasButton
}
