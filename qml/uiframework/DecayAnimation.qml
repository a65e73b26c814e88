import QtQuick 2.15
import QmlUiFramework 1.0

// Lets a flicked item coast to a stop: flick() starts from the item's position with a release
// velocity (per millisecond) and eases out to the end point the controller works out.
ParallelAnimation {
    id: root

    property Item target
    property real deceleration: 0.998
    readonly property DecayAnimationController controller: DecayAnimationController {
        deceleration: root.deceleration
    }

    function flick(velocity) {
        if (!target) {
            console.warn("DecayAnimation: flick without a target");
            return;
        }
        stop();
        controller.fromValue = Qt.point(target.x, target.y);
        controller.velocity = Qt.vector2d(velocity.x * 1000, velocity.y * 1000);
        if (controller.duration > 0)
            start();
    }

    NumberAnimation {
        target: root.target
        property: "x"
        to: root.controller.toValue.x
        duration: root.controller.duration * 100
        easing.type: Easing.OutQuad
    }
    NumberAnimation {
        target: root.target
        property: "y"
        to: root.controller.toValue.y
        duration: root.controller.duration * 100
        easing.type: Easing.OutQuad
    }
}
