import QtQuick 2.15
import ConnectionStatus 1.0

// One step of the session as a dot: yellow while it connects, green once connected, red otherwise.
Rectangle {
    id: root

    property int status: ConnectionStatus.Closed

    width: 20
    height: 20
    radius: width / 2
    color: status === ConnectionStatus.Connecting ? "yellow" : status === ConnectionStatus.Connected ? "green" : "red"
}
