import QtQuick 2.15
import crossroom 1.0
import OrbicasterClientManager 1.0

// The hub's canvas as the hub's room sends it.
DeviceFeedItem {
    objectName: "accessFeedItem"
    deviceName: OrbicasterClientManager.access ? OrbicasterClientManager.access.deviceName : ""
}
