import QtQuick 2.12

// The developer's switches at the bottom left of the root item.
Row {
    id: debugTools
    objectName: "debugTools"

    property Item root: null

    spacing: 5

    ConnectedIndicator {
        root: debugTools.root
    }

    FPSIndicator {}
}
