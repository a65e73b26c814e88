import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtGraphicalEffects 1.15
import orbicasterbase 1.0
import "../MainBoard"

// The base of every popup: modal, centred on what the screen shows of the window (the whole
// window while it lies on the screen), with the window blurred behind it. It unfolds from nothing
// to its height while fading in, folds back before fading out, and shows its content only once it
// stands at full size, so nothing is laid out squeezed; one that must be read at once
// (unfolds: false) shows whole, content and all, from its first frame.
//
// Size: give the content's size (implicitWidth/implicitHeight, or contentWidth/contentHeight)
// and the popup keeps within maxWidth by maxHeight and 80 % of the window's shown part; setting
// width or height directly bypasses that limit.
Popup {
    id: popup

    property real maxWidth: 600
    property real maxHeight: 700
    property real maxParentFraction: 0.8
    // The window content shown blurred behind the popup; by default the top item of the window.
    property Item blurSource: d.windowContent()
    property real blurRadius: 42
    property real blurOpacity: 0.6
    property color backingColor: OrbicasterTheme.popupBackingColor
    // False while the popup unfolds, folds or is closed.
    readonly property bool contentShown: d.contentShown
    // Opens by unfolding; false opens it whole at once.
    property bool unfolds: true

    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: OrbicasterTheme.moduleMargin

    width: Math.min(implicitWidth, maxWidth, d.area.width * maxParentFraction)
    height: Math.min(implicitHeight, maxHeight, d.area.height * maxParentFraction)
    x: d.area.x + (d.area.width - width) / 2
    y: d.area.y + (d.area.height - height) / 2

    background: ModuleBacking {
        objectName: "popupBacking"
    }

    Overlay.modal: Item {
        objectName: "popupBlurBacking"

        Rectangle {
            anchors.fill: parent
            color: popup.backingColor
        }

        FastBlur {
            x: popup.blurSource ? popup.blurSource.x : 0
            y: popup.blurSource ? popup.blurSource.y : 0
            width: popup.blurSource ? popup.blurSource.width : 0
            height: popup.blurSource ? popup.blurSource.height : 0
            visible: popup.blurSource !== null
            source: popup.blurSource
            radius: popup.blurRadius
            opacity: popup.blurOpacity
        }
    }

    enter: unfolds ? unfolding : null

    // The opening of a popup that unfolds.
    property Transition unfolding: Transition {
        ParallelAnimation {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: 50
            }
            NumberAnimation {
                property: "height"
                from: 0
                to: d.openHeight
                duration: 200
                easing.type: Easing.OutCubic
            }
        }
    }

    exit: Transition {
        SequentialAnimation {
            NumberAnimation {
                property: "height"
                to: 0
                duration: 150
                easing.type: Easing.InCubic
            }
            NumberAnimation {
                property: "opacity"
                to: 0
                duration: 50
            }
            // The animations leave the height binding in place but its value at 0; give the
            // closed popup its height back so that the next opening knows how far to unfold.
            PropertyAction {
                property: "height"
                value: d.openHeight
            }
        }
    }

    onAboutToShow: {
        // Opened again while still folding: the height is part way down, keep the full one.
        if (!d.folding)
            d.openHeight = height;
        d.contentShown = !unfolds;
        // The folding of the last closing faded it out.
        if (!unfolds)
            opacity = 1;
    }
    onOpened: {
        d.folding = false;
        d.contentShown = true;
    }
    onAboutToHide: {
        d.folding = true;
        d.contentShown = false;
    }
    onClosed: d.folding = false

    QtObject {
        id: d

        property real openHeight: 0
        property bool contentShown: false
        property bool folding: false
        // Where the popup centres, in its parent's coordinates: the part of the window the screen
        // shows, as the window says (the application window does); else the whole parent.
        readonly property rect area: {
            var whole = Qt.rect(0, 0, popup.parent ? popup.parent.width : popup.maxWidth,
                                popup.parent ? popup.parent.height : popup.maxHeight);
            var shown = popup.parent && popup.parent.Window.window ? popup.parent.Window.window.visibleArea : undefined;
            if (!shown || shown.width <= 0 || shown.height <= 0)
                return whole;
            return Qt.rect(Math.max(shown.x, 0), Math.max(shown.y, 0), Math.min(shown.width, whole.width),
                           Math.min(shown.height, whole.height));
        }

        function windowContent() {
            var overlay = popup.Overlay.overlay;
            var top = overlay ? overlay.parent : null;
            if (!top)
                return null;
            for (var i = 0; i < top.children.length; ++i) {
                var child = top.children[i];
                if (child !== overlay && child.visible)
                    return child;
            }
            return null;
        }
    }

    Binding {
        target: popup.contentItem
        property: "visible"
        value: popup.contentShown
    }
}
