import QtQuick 2.15
import QtQuick.Controls 2.15

// A scrolling column of option rows, each as wide as the page.
Flickable {
    id: page

    default property alias rows: column.data
    property int rowHeight: 40

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Column {
        id: column
        width: page.width
    }
}
