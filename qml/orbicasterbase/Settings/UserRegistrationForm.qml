import QtQuick 2.15

// The account page: the sign-up form for meeting notifications takes its place here.
SettingsPage {
    id: page

    SettingsTitle {
        width: parent.width
        titleString: qsTr("Account")
    }
}
