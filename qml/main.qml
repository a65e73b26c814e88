import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: applicationWindow
    objectName: "applicationWindow"
    title: "Orbicaster"
    width: 1024
    height: 640
    minimumWidth: 640
    minimumHeight: 400
    visible: true
    color: "#1d2230"

    // Closing the window is the orderly way to end a run.
    onClosing: Qt.quit()

    Text {
        anchors.centerIn: parent
        text: "Orbicaster"
        color: "white"
        font.pixelSize: 32
    }
}
