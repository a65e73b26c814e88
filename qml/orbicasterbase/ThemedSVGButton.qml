import QtQuick 2.15
import uiframework 1.0
import orbicasterbase 1.0

// An SVG icon button whose CSS classes take the theme's colours; style overrides single classes,
// for instance to draw a checked button in other colours.
SVGButton {
    baseStyle: OrbicasterTheme.svgStyle
}
