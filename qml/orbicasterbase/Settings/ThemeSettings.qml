pragma Singleton
import QtQuick 2.15
import DefaultsAccess 1.0

// Chooses the theme: the user's theme file when the setting "themePath" names one, else by
// themeIndex the light or the dark theme, or (Auto) the one that matches the system's window
// colour.
QtObject {
    id: themeSettings
    objectName: "themeSettings"

    // An index into themeSelections, kept in the setting "themeIndex".
    property int themeIndex: Defaults.getIntDefault("themeIndex", 0)
    readonly property bool autoDarkMode: themeIndex === 0
    readonly property var themeSelections: ["Auto", "Light", "Dark"]
    readonly property string darkThemePath: "qrc:/orbicasterbase/darkTheme.json"

    readonly property SystemPalette systemPalette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property color windowColor: systemPalette.window

    function isDarkColor(color) {
        return color.a > 0 && 1 - (0.299 * color.r + 0.587 * color.g + 0.114 * color.b) >= 0.3
    }

    // Index 0 (Auto) follows the window colour; 1 (Light) and any index out of range give the
    // light theme.
    function usesDarkTheme(index, windowIsDark) {
        return index === 2 || (index === 0 && windowIsDark)
    }

    function applyTheme() {
        // Every theme starts from the defaults: a theme file is saved as the values that differ
        // from them, and no value of the theme shown before may linger.
        OrbicasterTheme.loadDefaults()
        const themePath = Defaults.getStringDefault("themePath")
        if (themePath !== "")
            OrbicasterTheme.load(themePath)
        else if (usesDarkTheme(themeIndex, isDarkColor(windowColor)))
            OrbicasterTheme.load(darkThemePath)
    }

    onThemeIndexChanged: {
        if (Defaults.getIntDefault("themeIndex", 0) !== themeIndex)
            Defaults.setDefaultValue("themeIndex", themeIndex.toString())
        applyTheme()
    }
    onWindowColorChanged: applyTheme()
    Component.onCompleted: applyTheme()
}
