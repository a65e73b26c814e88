import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// The hub canvas's groups by name; a panel sends into the group chosen here.
ComboBox {
    id: selector

    readonly property QtObject sessionInfo: OrbicasterClientManager.sessionInfo
    property string selectedGroup: ""

    signal groupSelected(string name)

    model: sessionInfo ? sessionInfo.groupsListModel : null
    textRole: "name"
    currentIndex: -1
    displayText: selectedGroup !== "" ? selectedGroup : qsTr("Select group")
    font.family: OrbicasterTheme.fontFamilyMain
    font.pixelSize: 14

    onActivated: {
        selectedGroup = textAt(index)
        groupSelected(selectedGroup)
    }
}
