import QtQuick 2.15

// Carries a dragged item on after release: flick() moves it by its release velocity, kept
// within -0.9 ... 0.1 of its own size so that some of it always stays in view.
ParallelAnimation {
    id: root

    property Item target
    property int duration: 200
    property point destination: Qt.point(0, 0)

    function clamped(value, size) {
        return Math.max(-0.9 * size, Math.min(0.1 * size, value));
    }

    function flick(velocity) {
        if (!target) {
            console.warn("MomentumAnimation: flick without a target");
            return;
        }
        stop();
        destination = Qt.point(clamped(target.x + velocity.x / duration * 100000, target.width),
                               clamped(target.y + velocity.y / duration * 100000, target.height));
        start();
    }

    NumberAnimation {
        target: root.target
        property: "x"
        to: root.destination.x
        duration: root.duration
        easing.type: Easing.OutQuad
    }
    NumberAnimation {
        target: root.target
        property: "y"
        to: root.destination.y
        duration: root.duration
        easing.type: Easing.OutQuad
    }
}
