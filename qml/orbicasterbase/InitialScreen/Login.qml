import QtQuick 2.15
import QtQuick.Controls 2.15
import orbicasterbase 1.0
import uiframework 1.0
import ApplicationReporter 1.0

// The initial screen: logo, clock and date, the connections box, and a tip at a time. It asks its
// host to connect; the host owns the connection picker.
Item {
    id: root

    readonly property alias connectionsHolder: connectionsHolder
    readonly property alias connectField: connectionsHolder.connectField
    // Set when the user chose to share the screen once the session is up.
    property bool shareOnConnect: false

    signal connectDevice(string key, string ip)
    signal connectDeviceWithInfo(string info)
    signal sendForwardRegistrationSelected()
    signal settingsSelected()

    function reportScreenView() {
        ApplicationReporter.sendGScreenView("Login");
    }

    // The key field takes the keyboard whenever the page shows, so the user types straight away.
    function takeKeyboard() {
        connectField.textField.forceActiveFocus();
    }

    Component.onCompleted: reportScreenView()
    // Only the page in place can hold the focus: set while the page stack was still taking it in,
    // the focus was lost again.
    StackView.onActivated: takeKeyboard()
    onVisibleChanged: {
        if (visible) {
            reportScreenView();
            takeKeyboard();
        }
    }

    ListModel {
        id: tips
        ListElement { name: qsTr("If you are using a trackpad, you can pinch-to-zoom to scale any item on the canvas.") }
        ListElement { name: qsTr("Visit your settings to update your device name - this will help others to identify your content when sharing your device to the Hub!") }
        ListElement { name: qsTr("Simply drag and drop your files into your Orbicaster panel to share file content to the Canvas") }
        ListElement { name: qsTr("When in Orbicaster Access, right click on any object shared to the Canvas to download the file to your device.") }
        ListElement { name: qsTr("Tap \u2018Focus my screen in Tablora\u2019 to bring your device screen front and center on the Canvas.") }
        ListElement { name: qsTr("Tap \u2018Clear Annotations\u2019 to remove annotations that have been made on your shared device screen.") }
        ListElement { name: qsTr("If you need to send connection information to a colleague, click the 'Connected to...' title at the top of the window to copy the connection information!") }
    }

    Column {
        id: header
        anchors.top: parent.top
        anchors.topMargin: 3 * OrbicasterTheme.moduleMargin
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: OrbicasterTheme.moduleMargin

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: OrbicasterTheme.moduleMargin

            Image {
                height: 40
                width: 40
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(width, height)
                source: OrbicasterTheme.ocLoginLogoIcon
            }

            Image {
                height: 40
                width: 160
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(width, height)
                source: OrbicasterTheme.ocLoginLogoText
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2 * OrbicasterTheme.moduleMargin

            ClockItem {
                fontScale: 0.5
                fontColor: OrbicasterTheme.primaryTextColor
                fontFamily: OrbicasterTheme.fontFamilyMain
            }

            DateItem {
                fontScale: 0.5
                fontColor: OrbicasterTheme.primaryTextColor
                fontFamily: OrbicasterTheme.fontFamilyMain
            }
        }
    }

    ConnectionsHolder {
        id: connectionsHolder
        objectName: "connectionsHolder"
        anchors.top: header.bottom
        anchors.topMargin: 2 * OrbicasterTheme.moduleMargin
        anchors.bottom: tipsView.top
        anchors.bottomMargin: OrbicasterTheme.moduleMargin
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(800, parent.width - 2 * OrbicasterTheme.moduleMargin)
        onConnectDevice: root.connectDevice(key, ip)
        onConnectDeviceWithInfo: root.connectDeviceWithInfo(info)
        onShareDevice: {
            root.shareOnConnect = true;
            ScreenShareGlobal.shareScreenFromLogin = true;
            root.connectDevice(key, ip);
        }
        onSendForwardRegistrationSelected: root.sendForwardRegistrationSelected()
    }

    SlideShowView {
        id: tipsView
        objectName: "tipsView"
        anchors.bottom: footer.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: OrbicasterTheme.moduleMargin
        interval: 45
        pixelSize: 12
        textColor: OrbicasterTheme.secondaryTextColor
        fontFamily: OrbicasterTheme.fontFamilyMain
        swipeViewModel: tips
    }

    Item {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 30

        Image {
            anchors.centerIn: parent
            height: 16
            width: 120
            fillMode: Image.PreserveAspectFit
            sourceSize: Qt.size(width, height)
            source: OrbicasterTheme.poweredByQ7NPath
        }

        IconOnlyButton {
            objectName: "loginSettingsButton"
            anchors.right: parent.right
            anchors.rightMargin: OrbicasterTheme.moduleMargin
            anchors.verticalCenter: parent.verticalCenter
            width: 15
            height: 15
            sourcePath: OrbicasterTheme.settingsPath
            Accessible.name: qsTr("Settings")
            onClicked: root.settingsSelected()
        }
    }
}
