import QtQuick 2.12
import QtQuick.Controls 2.13
import QtQuick.Layouts 1.13
import orbicasterbase 1.0
import OrbicasterClientManager 1.0
import ApplicationReporter 1.0
import "../Header"
import "../CanvasModule"
import "../ToolsModule"
import "../VCModule"
import "../AccessModule"

// The session's page: the header over the video conference and, beside the tools, the hub's
// canvas and the locally drawn canvas. Either canvas can take the whole board.
Item {
    id: board
    objectName: "mainBoard"

    property Item root: null
    property real headerTrailingInset: 0

    readonly property QtObject videoConference: OrbicasterClientManager.videoConference !== undefined
                                                ? OrbicasterClientManager.videoConference : null
    readonly property QtObject access: OrbicasterClientManager.access !== undefined
                                       ? OrbicasterClientManager.access : null
    readonly property QtObject features: OrbicasterClientManager.supportedFeatures

    readonly property bool vcJoined: videoConference ? videoConference.joined : false
    readonly property bool accessActive: access ? access.active : false
    readonly property bool localCanvasActive: OrbicasterClientManager.localCanvasActive
    // The canvas that has the whole board: "hub", "local" or none. It stays shown while it
    // does, so that its own button brings the board back; the other canvas steps aside.
    property string fullScreenCanvas: ""
    readonly property bool canvasFullScreen: fullScreenCanvas !== ""
    readonly property bool hubCanvasShown: accessActive && fullScreenCanvas !== "local"
    readonly property bool localCanvasShown: localCanvasActive && fullScreenCanvas !== "hub"
    readonly property bool toolsHidden: features !== null
                                        && (features.productName === "Q7NHub" || features.productName === "PaneDeck")

    function toggleFullScreen(canvas) {
        fullScreenCanvas = fullScreenCanvas === canvas ? "" : canvas
    }

    onHubCanvasShownChanged: {
        if (hubCanvasShown)
            ApplicationReporter.sendGScreenView("Access")
    }
    // A canvas that goes away gives the board back.
    onAccessActiveChanged: {
        if (!accessActive && fullScreenCanvas === "hub")
            fullScreenCanvas = ""
    }
    onLocalCanvasActiveChanged: {
        if (!localCanvasActive && fullScreenCanvas === "local")
            fullScreenCanvas = ""
    }

    Header {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: OrbicasterTheme.headerHeight
        visible: !board.canvasFullScreen
        root: board.root
        trailingInset: board.headerTrailingInset
    }

    SplitView {
        id: verticalSplit
        objectName: "boardVerticalSplit"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: board.canvasFullScreen ? parent.top : header.bottom
        anchors.topMargin: board.canvasFullScreen ? 15 : 0
        orientation: Qt.Vertical
        handle: ModuleSeparator {}

        Loader {
            objectName: "vcModuleLoader"
            active: board.vcJoined
            visible: active
            SplitView.minimumHeight: 120
            SplitView.preferredHeight: verticalSplit.height / 4
            sourceComponent: VCModule {}
        }

        SplitView {
            objectName: "boardLowerSplit"
            orientation: Qt.Horizontal
            visible: board.hubCanvasShown || board.localCanvasShown
            handle: ModuleSeparator {}
            SplitView.fillHeight: true

            ToolsModule {
                visible: !board.toolsHidden && !board.canvasFullScreen
            }

            Loader {
                objectName: "hubCanvasLoader"
                active: board.hubCanvasShown
                visible: active
                SplitView.minimumWidth: 250
                SplitView.maximumWidth: 3840
                SplitView.preferredWidth: 400
                // The split gives the rest to the first item that fills, shown or not: the local
                // canvas takes it while the hub's canvas is away.
                SplitView.fillWidth: board.hubCanvasShown
                sourceComponent: AccessModule {
                    onToggleAccessFullScreen: board.toggleFullScreen("hub")
                }
            }

            Loader {
                objectName: "localCanvasLoader"
                active: board.localCanvasShown
                visible: active
                SplitView.minimumWidth: 200
                SplitView.maximumWidth: 3840
                SplitView.fillWidth: !board.hubCanvasShown
                sourceComponent: LocalCanvasModule {
                    onToggleFullScreen: board.toggleFullScreen("local")
                }
            }
        }
    }
}
