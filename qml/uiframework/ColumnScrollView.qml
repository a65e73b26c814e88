import QtQuick 2.15
import QtQuick.Controls 2.15

// A vertically scrolling column: children go into the column, which is as wide as the view and
// takes the view's spacing.
ScrollView {
    id: root

    default property alias content: column.data
    property alias column: column

    clip: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    Column {
        id: column
        width: root.availableWidth
        spacing: root.spacing
    }
}
