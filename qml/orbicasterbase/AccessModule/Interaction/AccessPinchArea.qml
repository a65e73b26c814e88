import QtQuick 2.15

// Two-finger pinches on the hub's picture; what they do depends on the mode (TouchControlItem).
PinchArea {
    objectName: "accessPinchArea"
}
