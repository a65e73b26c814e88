import QtQuick 2.15

// The time of day in the locale's 12-hour form, the AM/PM marker beside it.
Item {
    id: root

    property color fontColor: "white"
    property real fontScale: 1
    property string fontFamily: "Montserrat"
    property alias timeText: time.text
    property alias amPmText: amPm.text
    property alias interval: timer.interval

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    function refresh() {
        var now = new Date();
        var text = now.toLocaleTimeString(Qt.locale(), "h:mmap");
        // The format's "ap" marker is spelled out by the second text.
        time.text = text.slice(0, -2);
        amPm.text = now.toLocaleTimeString(Qt.locale(), "AP");
    }

    Row {
        id: row
        spacing: 10 * root.fontScale

        Text {
            id: time
            text: "12:30"
            color: root.fontColor
            font.family: root.fontFamily
            font.weight: Font.Medium
            font.pixelSize: Math.max(1, Math.round(90 * root.fontScale))
        }

        Text {
            id: amPm
            anchors.baseline: time.baseline
            text: "AM"
            color: root.fontColor
            font.family: root.fontFamily
            font.weight: Font.Medium
            font.pixelSize: Math.max(1, Math.round(50 * root.fontScale))
        }
    }

    Timer {
        id: timer
        interval: 5000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: root.refresh()
    }
}
