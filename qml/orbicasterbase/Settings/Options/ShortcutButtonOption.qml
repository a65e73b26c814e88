import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0

// A row with a key button: checked, it takes the next key (with its modifier) as the new shortcut.
BaseOption {
    id: option

    property string shortcutString: defaultValue ? defaultValue.name : ""
    property var defaultValue: ({ "name": "", "code": 0 })
    property string label: shortcutString
    property bool hotkey: false
    property alias control: keyButton

    signal updateDefaultValue(var newValue)

    controlHovered: keyButton.hovered

    // The name of a key with its one modifier, as the row shows it.
    function shortcutName(event) {
        // A modifier released on its own carries no character of its own.
        const alone = Settings.modifierKeyName(event.key)
        if (alone !== "" && (event.key !== Qt.Key_Tab || event.modifiers === Qt.NoModifier))
            return alone
        const character = String.fromCharCode(event.key)
        if (event.modifiers & Qt.ControlModifier)
            return Settings.controlKeyName + " + " + character
        if (event.modifiers & Qt.ShiftModifier)
            return "SHIFT + " + character
        if (event.modifiers & Qt.AltModifier)
            return Settings.altKeyName + " + " + character
        if (event.modifiers & Qt.MetaModifier)
            return Settings.metaKeyName + " + " + character
        if (event.modifiers & Qt.KeypadModifier)
            return "KEYPAD + " + character
        if (event.modifiers & Qt.GroupSwitchModifier)
            return "SWITCH + " + character
        return event.text.toUpperCase()
    }

    Button {
        id: keyButton
        objectName: "optionShortcut"
        anchors.fill: parent
        checkable: true
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus

        onCheckedChanged: {
            if (checked)
                forceActiveFocus()
        }
        onActiveFocusChanged: {
            if (!activeFocus)
                checked = false
        }

        Keys.onReleased: {
            if (!checked)
                return
            event.accepted = true
            const name = option.shortcutName(event)
            if (name === "")
                return
            option.shortcutString = name
            option.updateDefaultValue({ "name": name, "code": event.key })
            checked = false
            option.forceActiveFocus()
        }
        // Keys the row takes must not also move the focus or press the button.
        Keys.onPressed: event.accepted = checked

        background: Rectangle {
            radius: OrbicasterTheme.buttonCornerRadius
            color: keyButton.checked ? OrbicasterTheme.hoverColor : OrbicasterTheme.baseColor
            border.width: 1
            border.color: keyButton.checked ? OrbicasterTheme.primaryColor : OrbicasterTheme.neutralMediumLightColor
        }

        contentItem: Text {
            objectName: "optionShortcutLabel"
            textFormat: Text.StyledText
            // The name is a key's own text, which may be a character markup gives a meaning.
            text: "<b>" + option.label.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                  + "</b>" + (option.hotkey ? " (hold)" : "")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 12
            color: OrbicasterTheme.primaryTextColor
        }
    }
}
