import QtQuick 2.15
import uiframework 1.0
import orbicasterbase 1.0

// An SVG icon whose CSS classes take the theme's colours (a class "primary" is drawn in the
// theme's primary colour, and so on); style overrides single classes on top.
SVGImage {
    baseStyle: OrbicasterTheme.svgStyle
}
