import QtQuick 2.15
import QtMultimedia 5.15
import DeviceFeedController 1.0
import TouchForwarder 1.0

// One live feed: a device of the registry named by deviceName, or a local screen, window or
// camera given as captureInfo. The feed runs only while the item is visible; the controller
// decides what is bound, this item only lays the video out.
Item {
    id: root

    property alias deviceName: deviceFeedController.deviceName
    property alias deviceDisplayName: deviceFeedController.deviceDisplayName
    property alias captureInfo: deviceFeedController.captureInfo
    // Taps on a registry feed go back to its sender; touches on a local screen's feed end in its
    // forwarder.
    property bool touchBackEnabled: false
    // Item.Center, Item.Top or Item.Bottom: where the feed sits when the item is taller than it.
    property int alignment: Item.Center
    property int margins: 0
    readonly property bool liveFeed: videoOutput.source !== null
    // Square until the first frame tells the real shape.
    readonly property real deviceAspectRatio: deviceFeedController.frameProvider
                                              && deviceFeedController.frameProvider.aspectRatio > 0
                                              ? deviceFeedController.frameProvider.aspectRatio : 1.0
    readonly property real viewAspectRatio: height > 0 ? width / height : 1.0
    property alias feed: videoOutput

    signal clearAnnotations()

    function disconnectDevice() {
        deviceFeedController.disconnectDevice();
    }
    function deviceOnScreen(onScreen) {
        deviceFeedController.deviceOnScreenChanged(onScreen);
    }
    function sendClearAnnotations() {
        root.clearAnnotations();
    }

    implicitWidth: videoOutput.width
    implicitHeight: videoOutput.height

    DeviceFeedController {
        id: deviceFeedController
        objectName: "deviceFeedController"
        visible: root.visible
        videoItem: videoOutput

        onSendFeedAction: function(action) {
            if (action === DeviceFeedController.ClearAnnotations)
                root.sendClearAnnotations();
        }
    }

    VideoOutput {
        id: videoOutput
        objectName: "deviceFeedVideo"

        source: deviceFeedController.frameProvider
        rotation: deviceFeedController.frameProvider ? deviceFeedController.frameProvider.rotation : 0
        width: root.viewAspectRatio > root.deviceAspectRatio ? root.height * root.deviceAspectRatio : root.width
        height: root.viewAspectRatio > root.deviceAspectRatio ? root.height : root.width / root.deviceAspectRatio
        anchors.horizontalCenter: root.horizontalCenter
        anchors.verticalCenter: root.alignment === Item.Top || root.alignment === Item.Bottom
                                ? undefined : root.verticalCenter
        anchors.top: root.alignment === Item.Top ? root.top : undefined
        anchors.bottom: root.alignment === Item.Bottom ? root.bottom : undefined

        BorderShadows {
            anchors.fill: parent
        }

        // Inside the output, so that touches are measured in the feed's own coordinates.
        MultiPointTouchArea {
            objectName: "deviceFeedTouchArea"
            anchors.fill: parent
            enabled: !root.captureInfo && root.touchBackEnabled

            onGestureStarted: function(gesture) {
                gesture.grab();
            }
            onTouchUpdated: function(touchPoints) {
                deviceFeedController.onTouchUpdated(touchPoints);
            }
        }

        TouchForwarder {
            objectName: "deviceFeedTouchForwarder"
            anchors.fill: parent
            captureInfo: root.captureInfo
            enabled: !!root.captureInfo && root.touchBackEnabled
        }
    }

    // The output first lets go of the provider, which the controller releases with itself.
    Component.onDestruction: videoOutput.source = null
}
