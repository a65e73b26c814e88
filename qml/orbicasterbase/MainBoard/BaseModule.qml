import QtQuick 2.15
import QtQuick.Controls 2.15

// A panel of the session board's split views. Hiding it folds its preferred size to nothing
// (fading it out too when fadeEnabled) before it leaves the split; showing it unfolds it again to
// the size it had when it was hidden. The size runs along the split's orientation.
Item {
    id: root

    property bool shown: true
    property bool fadeEnabled: false
    property int animationDuration: 250
    // The size along the split at first; the user's dragging and the remembered size take over.
    property real preferredSize: -1
    property real minimumSize: 0
    property real maximumSize: Number.POSITIVE_INFINITY
    // False pins the module at its current size: the split's handles cannot move it.
    property bool canResize: true
    readonly property bool animating: foldAnimation.running
    readonly property bool horizontal: !SplitView.view || SplitView.view.orientation === Qt.Horizontal

    visible: d.inSplit

    SplitView.preferredWidth: horizontal ? d.size : -1
    SplitView.preferredHeight: horizontal ? -1 : d.size
    SplitView.minimumWidth: horizontal ? d.minimum : 0
    SplitView.minimumHeight: horizontal ? 0 : d.minimum
    SplitView.maximumWidth: horizontal ? d.maximum : Number.POSITIVE_INFINITY
    SplitView.maximumHeight: horizontal ? Number.POSITIVE_INFINITY : d.maximum

    onShownChanged: shown ? d.unfold() : d.fold()
    Component.onCompleted: {
        d.inSplit = shown;
        if (!shown && fadeEnabled)
            opacity = 0;
    }
    onCanResizeChanged: {
        if (!canResize)
            d.pinnedSize = d.currentSize();
    }

    QtObject {
        id: d

        property bool inSplit: true
        property real size: root.preferredSize
        property real rememberedSize: root.preferredSize
        property real pinnedSize: 0
        // While folding or unfolding the split must let the size pass below the minimum.
        readonly property real minimum: root.animating ? 0 : (root.canResize ? root.minimumSize : pinnedSize)
        readonly property real maximum: root.canResize || root.animating ? root.maximumSize : pinnedSize

        function currentSize() {
            return root.horizontal ? root.width : root.height;
        }

        function fold() {
            if (inSplit && !foldAnimation.running)
                rememberedSize = currentSize();
            foldAnimation.stop();
            sizeAnimation.from = currentSize();
            sizeAnimation.to = 0;
            opacityAnimation.to = root.fadeEnabled ? 0 : 1;
            foldAnimation.start();
        }

        function unfold() {
            foldAnimation.stop();
            inSplit = true;
            sizeAnimation.from = 0;
            sizeAnimation.to = rememberedSize > 0 ? rememberedSize : root.preferredSize;
            opacityAnimation.to = 1;
            foldAnimation.start();
        }
    }

    SequentialAnimation {
        id: foldAnimation

        ParallelAnimation {
            NumberAnimation {
                id: sizeAnimation
                target: d
                property: "size"
                duration: root.animationDuration
                easing.type: Easing.InOutCubic
            }
            NumberAnimation {
                id: opacityAnimation
                target: root
                property: "opacity"
                duration: root.animationDuration
            }
        }
        ScriptAction {
            script: d.inSplit = root.shown
        }
    }
}
