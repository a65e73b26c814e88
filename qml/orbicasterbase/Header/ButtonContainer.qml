import QtQuick 2.12
import orbicasterbase 1.0
import OrbicasterClientManager 1.0

// The session's own actions: leave, share the screen, raise a hand.
Row {
    id: container
    objectName: "buttonContainer"

    property Item root: null

    readonly property QtObject casting: OrbicasterClientManager.castingComponent
    readonly property QtObject features: OrbicasterClientManager.supportedFeatures
    readonly property QtObject reactions: OrbicasterClientManager.userReactions
    readonly property bool sharing: casting ? casting.screenShareStarted : false

    spacing: OrbicasterTheme.moduleMargin

    HeaderButton {
        objectName: "leaveButton"
        buttonText: qsTr("LEAVE")
        tipText: qsTr("Leave and disconnect from the session")
        fillColor: OrbicasterTheme.negativeColor
        onClicked: {
            if (container.root)
                container.root.disconnectSession()
            else
                OrbicasterClientManager.disconnectConnection()
        }
    }

    HeaderButton {
        objectName: "shareButton"
        width: container.sharing ? 95 * 1.5 : 95
        buttonText: container.sharing ? qsTr("STOP SHARE") : qsTr("SHARE")
        tipText: qsTr("Share your screen in this session")
        onClicked: {
            if (container.sharing)
                container.casting.shareCaptures([])
            else if (container.root)
                container.root.shareDefaultScreen()
        }
    }

    HeaderButton {
        objectName: "raiseHandButton"
        visible: container.features ? container.features.sendUserReactionsEnabled : false
        checkable: true
        checked: container.reactions ? container.reactions.userHandRaised : false
        buttonText: checked ? qsTr("HAND RAISED") : qsTr("RAISE HAND")
        tipText: checked ? qsTr("Lower your hand.") : qsTr("Raise your hand")
        fillColor: checked ? OrbicasterTheme.raiseHandGreen : OrbicasterTheme.primaryColor
        onClicked: {
            if (container.reactions)
                container.reactions.sendUserHandRaised(checked)
        }
    }
}
