import QtQuick 2.12
import orbicasterbase 1.0

// A button of the updater popups: filled when it is the one the popup suggests.
OcButton {
    id: button

    property bool emphasized: false

    width: 160
    height: 30
    boldText: true
    buttonTextSize: 13
    buttonTextColor: emphasized ? OrbicasterTheme.baseColor : OrbicasterTheme.primaryColor
    highlightedButtonTextColor: OrbicasterTheme.baseColor
    initialButtonColor: emphasized ? OrbicasterTheme.primaryColor : OrbicasterTheme.neutralLightColor
    highlightedButtonColor: OrbicasterTheme.secondaryColor
}
