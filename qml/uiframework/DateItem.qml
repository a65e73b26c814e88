import QtQuick 2.15

// Today's date from the locale: the day number, with the weekday above the month beside it.
Item {
    id: root

    property color fontColor: "white"
    property real fontScale: 1
    property string fontFamily: "Montserrat"
    property alias dayText: day.text
    property alias weekdayText: weekday.text
    property alias monthText: month.text
    property alias interval: timer.interval

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    function refresh() {
        var now = new Date();
        var locale = Qt.locale();
        day.text = now.getDate().toString();
        weekday.text = locale.dayName(now.getDay(), Locale.LongFormat);
        month.text = locale.monthName(now.getMonth(), Locale.LongFormat);
    }

    Row {
        id: row
        spacing: 12 * root.fontScale

        Text {
            id: day
            color: root.fontColor
            font.family: root.fontFamily
            font.weight: Font.Medium
            font.pixelSize: Math.max(1, Math.round(90 * root.fontScale))
        }

        Column {
            anchors.verticalCenter: day.verticalCenter

            Text {
                id: weekday
                color: root.fontColor
                font.family: root.fontFamily
                font.weight: Font.Medium
                font.pixelSize: Math.max(1, Math.round(36 * root.fontScale))
            }

            Text {
                id: month
                color: root.fontColor
                font.family: root.fontFamily
                font.pixelSize: Math.max(1, Math.round(36 * root.fontScale))
            }
        }
    }

    Timer {
        id: timer
        interval: 300000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: root.refresh()
    }
}
