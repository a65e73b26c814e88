import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import "../MainBoard"

// The session's tools beside the canvases: the menu, and beside it the panel of the chosen entry
// with a pointer at the entry. The module is only as wide as the menu until an entry opens a
// panel; it widens to the width it last had open, and folds back when the panel closes.
BaseModule {
    id: module
    objectName: "toolsModule"

    readonly property QtObject sessionInfo: OrbicasterClientManager.sessionInfo
    readonly property int menuWidth: OrbicasterTheme.toolsModuleButtonWidth + 2 * OrbicasterTheme.moduleMargin + 5
    readonly property real closedWidth: menuWidth - OrbicasterTheme.moduleMargin - 5
    readonly property int minimumOpenWidth: 310
    readonly property int maximumOpenWidth: 580
    property real lastOpenWidth: 370
    readonly property bool isOpen: width > closedWidth + 0.5
    readonly property alias menu: accordion
    readonly property alias panels: modulePanels
    readonly property alias pointer: pointer
    readonly property alias widthAnimating: widthAnimation.running
    property real animatedWidth: closedWidth

    function openModule() {
        canResize = true
        SplitView.minimumWidth = 0
        SplitView.maximumWidth = maximumOpenWidth
        widthAnimation.stop()
        widthAnimation.from = width
        widthAnimation.to = lastOpenWidth
        widthAnimation.start()
    }

    function closeModule() {
        if (isOpen && !widthAnimation.running)
            lastOpenWidth = Math.max(minimumOpenWidth, Math.min(maximumOpenWidth, width))
        canResize = false
        SplitView.minimumWidth = closedWidth
        widthAnimation.stop()
        widthAnimation.from = width
        widthAnimation.to = closedWidth
        widthAnimation.start()
    }

    function showSelected() {
        var panel = modulePanels.panelFor(accordion.selectedIdentifier)
        modulePanels.shownIdentifier = panel ? accordion.selectedIdentifier : ""
        if (!panel) {
            pointer.visible = false
            if (isOpen || widthAnimation.running)
                closeModule()
            return
        }
        var entry = accordion.entryItem(accordion.selectedIdentifier)
        pointer.y = entry ? entry.mapToItem(module, 0, 0).y + 10 : 10
        pointer.visible = true
        if (!isOpen || widthAnimation.to !== lastOpenWidth)
            openModule()
    }

    onAnimatedWidthChanged: SplitView.preferredWidth = animatedWidth
    Component.onCompleted: {
        canResize = false
        SplitView.preferredWidth = closedWidth
        SplitView.minimumWidth = closedWidth
        SplitView.maximumWidth = closedWidth
    }

    NumberAnimation {
        id: widthAnimation
        target: module
        property: "animatedWidth"
        duration: 250
        easing.type: Easing.InOutCubic
        onFinished: {
            if (to > module.closedWidth)
                module.SplitView.minimumWidth = module.minimumOpenWidth
            else
                module.SplitView.maximumWidth = module.closedWidth
        }
    }

    AccordionMenu {
        id: accordion
        objectName: "accordionMenu"
        x: (module.closedWidth - width) / 2
        y: 0
        onSelectedIdentifierChanged: module.showSelected()
    }

    ThemedSVGImage {
        id: pointer
        objectName: "toolsPointer"
        x: module.closedWidth - 2
        width: 18
        height: 18
        visible: false
        source: OrbicasterTheme.assetFolder + "icon-triangle.svg"
    }

    ModulePanels {
        id: modulePanels
        objectName: "modulePanels"
        x: module.closedWidth + 14
        width: Math.max(0, module.width - x - 5)
        height: module.height
        visible: module.isOpen
        onPanelClosed: accordion.select("")
    }

    // An item chosen on the hub canvas for changing opens in the note panel.
    Connections {
        target: module.sessionInfo
        function onEditCurrentlySelectedItem(item) {
            if (!item)
                return
            modulePanels.sendNotePanel.editItem(item)
            if (accordion.selectedIdentifier === "sendNote")
                module.showSelected()
            else if (!accordion.selectEntry("sendNote"))
                console.info("ToolsModule: this hub takes no notes; the chosen item is not opened")
        }
    }
}
