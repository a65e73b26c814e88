import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A tip beside its parent (the side set by one of the anchorTo flags) with an arrow pointing at
// the parent. It shows after a second of hovering, at once while another tip has just shown.
ToolTip {
    id: tip

    property int fontSize: 10
    property string tipString: "Hover Tip Text Not Set"
    property string shortcutString: ""
    property int contentInset: 10
    property color tipTextColor: OrbicasterTheme.hoverTipTextColor
    property color shortcutTextColor: OrbicasterTheme.secondaryTextColor
    property color backgroundColor: OrbicasterTheme.hoverTipBackingColor
    property real anchorOffset: 0
    property bool anchorToRight: false
    property bool anchorToBottom: false
    property bool anchorToLeft: false
    property bool anchorToTop: false
    property alias tipTextAlias: tipText
    property bool backgroundOnlyEnabled: false
    property real maxWidth: textWidth

    readonly property string fullTipString: "<b>" + tipString + "</b> " + shortcutString
    readonly property int arrowHypLength: 5
    readonly property real textWidth: oneLineText.implicitWidth + contentInset

    enabled: false
    padding: 0
    margins: 0
    delay: HoverTipGlobal.disableHoverTipDelay ? 0 : 1000
    // A focused parent is being typed into: the tip would only cover it.
    timeout: parent && parent.activeFocus ? 1 : -1

    implicitWidth: Math.min(textWidth, maxWidth) + contentInset
    implicitHeight: tipText.implicitHeight + contentInset

    function place() {
        if (!parent)
            return;
        if (anchorToRight) {
            y = parent.height / 2 - height / 2;
            x = parent.width + anchorOffset;
        } else if (anchorToLeft) {
            y = parent.height / 2 - height / 2;
            x = -(width + anchorOffset);
        } else if (anchorToBottom) {
            x = parent.width / 2 - width / 2;
            y = parent.height + anchorOffset;
        } else if (anchorToTop) {
            // Mirrors the placement below: the same gap between the tip and its parent.
            x = parent.width / 2 - width / 2;
            y = -(height + anchorOffset);
        }
    }

    onVisibleChanged: {
        place();
        if (visible) {
            HoverTipGlobal.disableHoverTipDelay = true;
            HoverTipGlobal.delayTimer.restart();
        }
    }

    // Lays the text out on one line to measure it.
    Text {
        id: oneLineText
        visible: false
        textFormat: Text.RichText
        text: tip.fullTipString
        font.pixelSize: tip.fontSize
        font.family: OrbicasterTheme.fontFamilyMain
    }

    contentItem: Text {
        id: tipText
        visible: !tip.backgroundOnlyEnabled
        textFormat: Text.RichText
        text: tip.fullTipString
        font.pixelSize: tip.fontSize
        font.family: OrbicasterTheme.fontFamilyMain
        color: tip.tipTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            color: tip.backgroundColor
            opacity: 0.7
        }

        // The arrow is drawn pointing up, on the top edge, and turned to the side facing the
        // parent; its centre sits on that edge.
        Canvas {
            id: arrow
            objectName: "hoverTipArrow"
            width: 10
            height: 10
            visible: tip.anchorToRight || tip.anchorToLeft || tip.anchorToBottom || tip.anchorToTop
            opacity: 0.7
            rotation: tip.anchorToRight ? 270 : tip.anchorToLeft ? 90 : tip.anchorToTop ? 180 : 0
            x: tip.anchorToRight ? -width / 2 : tip.anchorToLeft ? parent.width - width / 2 : parent.width / 2 - width / 2
            y: tip.anchorToBottom ? -height / 2 : tip.anchorToTop ? parent.height - height / 2 : parent.height / 2 - height / 2

            property color fill: tip.backgroundColor
            onFillChanged: requestPaint()

            onPaint: {
                const context = getContext("2d");
                context.reset();
                context.fillStyle = fill;
                context.beginPath();
                context.moveTo(0, height / 2);
                context.lineTo(width / 2, 0);
                context.lineTo(width, height / 2);
                context.closePath();
                context.fill();
            }
        }
    }
}
