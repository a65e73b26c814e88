pragma Singleton
import QtQuick 2.15

// The room-system skin: tray colours and sizes, the colour picker's palette and the pen and
// eraser images of its submenus.
QtObject {
    property color trayColor: "#262626"
    property color trayBorderColor: "#3A3A3A"
    property color trayTextColor: "#FFFFFF"
    property color traySelectedColor: "#06A5D5"
    property int trayHeight: 80
    property int trayButtonSize: 60
    property int trayRadius: 10
    property int submenuSpacing: 10

    property color color1: "#000000"
    property color color2: "#FFFFFF"
    property color color3: "#E53935"
    property color color4: "#FB8C00"
    property color color5: "#FDD835"
    property color color6: "#43A047"
    property color color7: "#1E88E5"
    property color color8: "#8E24AA"
    readonly property var colors: [color1, color2, color3, color4, color5, color6, color7, color8]

    property url penImage: "qrc:/ui_assets/RoomDeck/pen.svg"
    property url penSelectedImage: "qrc:/ui_assets/RoomDeck/pen-selected.svg"
    property url eraserImage: "qrc:/ui_assets/RoomDeck/eraser.svg"
    property url eraserSelectedImage: "qrc:/ui_assets/RoomDeck/eraser-selected.svg"
}
