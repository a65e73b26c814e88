import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import TLCommon 1.0
import "../Controls"

// The field where the user types a hub key or address, and the CONNECT button that is enabled
// only for something that can be one. A text of the right length that still names no hub, and
// any dotted text that is no address, is refused at once with a word under the field, rather than
// tried until the attempt times out or passed over in silence.
Item {
    id: root

    property alias text: field.text
    property alias textField: field
    readonly property bool canConnect: root.isConnectionInfo(field.text)
    // The recent connections (a RecentConnectionsController): a hub connected to before is taken
    // under the key it had, whatever its letters.
    property QtObject recentConnections: null
    // Why the text last submitted was not tried; empty while there is nothing to say.
    readonly property alias refusal: refusalText.text

    signal connectDeviceWithInfo(string info)

    // An address (longer than 6 with a dot), a hub key without or with its dash (8 or 9
    // characters), or the six-letter code of an address without or with its dash.
    function isConnectionInfo(text) {
        if (text.length > 6 && text.indexOf(".") >= 0)
            return true;
        if (text.length === 8 || text.length === 9)
            return true;
        var letters = text.length === 7 ? text.replace("-", "") : text;
        return /^[A-Za-z]{6}$/.test(letters);
    }

    function submit() {
        var text = field.text;
        // Return in the field must not start an attempt the button would refuse; but a dotted
        // text, however short, is meant as an address, and one that is none is told so.
        if (!root.canConnect && text.indexOf(".") < 0)
            return;
        if (!TLCommon.canNameHub(text) && !(recentConnections && recentConnections.holdsKey(text))) {
            refusalText.text = text.indexOf(".") >= 0 ? qsTr("%1 is not a valid address.").arg(text)
                                                      : qsTr("%1 is not a valid Orbicaster Key.").arg(text);
            console.info("Orbicaster: refused to connect to " + text + ": not a hub key or address");
            return;
        }
        refusalText.text = "";
        root.connectDeviceWithInfo(text);
    }

    implicitWidth: field.width + row.spacing + connectButton.width
    implicitHeight: column.implicitHeight

    onVisibleChanged: {
        if (!visible)
            field.clear();
    }

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        spacing: OrbicasterTheme.moduleMargin / 2

        Row {
            id: row
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: OrbicasterTheme.moduleMargin

            CenteredTextField {
                id: field
                objectName: "connectField"
                width: 250
                height: 35
                placeholderText: qsTr("Enter Orbicaster Key")
                rightPadding: clearButton.width + 4
                leftPadding: clearButton.width + 4
                onAccepted: root.submit()
                onTextChanged: refusalText.text = ""

                TextButton {
                    id: clearButton
                    objectName: "connectFieldClearButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 25
                    height: 25
                    visible: field.text.length > 0
                    focusPolicy: Qt.NoFocus
                    buttonText: "\u00d7"
                    buttonTextColor: OrbicasterTheme.neutralMediumColor
                    maxFontSize: 18
                    Accessible.name: qsTr("Clear")
                    onClicked: {
                        field.clear();
                        field.forceActiveFocus();
                    }
                }
            }

            OcButton {
                id: connectButton
                objectName: "connectButton"
                width: 110
                height: 35
                enabled: root.canConnect
                opacity: enabled ? 1 : 0.5
                buttonText: qsTr("CONNECT")
                boldText: true
                buttonTextColor: OrbicasterTheme.baseColor
                highlightedButtonTextColor: OrbicasterTheme.baseColor
                initialButtonColor: OrbicasterTheme.primaryColor
                highlightedButtonColor: OrbicasterTheme.secondaryColor
                Accessible.name: qsTr("Connect Button")
                Accessible.description: qsTr("This button does Connect.")
                onClicked: root.submit()
            }
        }

        Text {
            id: refusalText
            objectName: "connectFieldRefusal"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, row.width)
            visible: text.length > 0
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: OrbicasterTheme.fontFamilyMain
            font.pixelSize: 12
            color: OrbicasterTheme.negativeColor
        }
    }
}
