import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform
import orbicasterbase 1.0

// Where a download will land: the chosen download folder, else the desktop.
Text {
    readonly property string folder: Settings.downloadFolder !== ""
                                     ? Settings.downloadFolder
                                     : Platform.StandardPaths.writableLocation(Platform.StandardPaths.DesktopLocation).toString().substring(7)

    text: qsTr("Your download will be saved in:\n %1").arg(folder)
    textFormat: Text.PlainText
    wrapMode: Text.WrapAnywhere
    font.family: OrbicasterTheme.fontFamilyMain
    font.pixelSize: 11
    color: OrbicasterTheme.secondaryTextColor
}
