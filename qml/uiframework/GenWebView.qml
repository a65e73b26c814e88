import QtQuick 2.15

// Holds the place of the page view, which stays out for now: a window that shows it needs no web
// engine.
Item {
    id: genWebView
    objectName: "genWebView"
    width: 600
    height: 480

    Rectangle {
        anchors.fill: parent
        color: "red"
    }
}
