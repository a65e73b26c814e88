pragma Singleton
import QtQuick 2.15

// The hub skin: colours, fonts, image paths, the drawing palette and the pen and eraser widths.
QtObject {
    // The family is what the screens use; the font files are added to the bundle separately.
    property FontLoader mainFont: FontLoader {
        name: "Montserrat"
    }
    property FontLoader boldFont: FontLoader {
        name: "Montserrat"
    }

    property color backgroundColor: "#1E1E1E"
    property color primaryColor: "#06A5D5"
    property color secondaryColor: "#FFFFFF"
    property color textColor: "#FFFFFF"
    property color disabledTextColor: "#8A8A8A"
    property color highlightColor: "#3CC3EB"
    property color dividerColor: "#4D4D4D"
    property color joinMeetingTextColor: "#FFFFFF"

    // Indices 4 and 5 are the defaults of the background and text colour grids.
    readonly property var drawingColors: [
        "#00000000", "#E53935", "#FB8C00", "#FDD835",
        "#FFFFFF", "#000000", "#43A047", "#00ACC1",
        "#1E88E5", "#3949AB", "#8E24AA", "#D81B60",
        "#6D4C41", "#757575", "#BDBDBD", "#A5D6A7",
        "#90CAF9", "#F48FB1"
    ]

    readonly property int thinPenWidth: 6
    readonly property int mediumPenWidth: 12
    readonly property int thickPenWidth: 18
    readonly property int thinEraserWidth: 20
    readonly property int mediumEraserWidth: 40
    readonly property int thickEraserWidth: 60

    // Images of the hub skin, in the asset bundle.
    property url penImage: "qrc:/ui_assets/Theme/pen.svg"
    property url eraserImage: "qrc:/ui_assets/Theme/eraser.svg"
    property url closeImage: "qrc:/ui_assets/Theme/close.svg"
    property url resizeImage: "qrc:/ui_assets/Theme/resize.svg"
}
