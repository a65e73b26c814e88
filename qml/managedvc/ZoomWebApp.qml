import QtQuick 2.15
import QtQuick.Controls 2.15
import QtWebEngine 1.10
import uiframework 1.0
import DefaultsAccess 1.0
import OrbicasterClientManager 1.0

// The hub's managed meeting inside the program: the meeting service's page with a join form over
// it. Joining runs the page's document.joinMeeting; until that succeeds the form stays up.
Rectangle {
    id: zoomAppInst
    objectName: "zoomWebApp"
    anchors.fill: parent

    property string zoomAppUrl: Defaults.getStringDefault("zoomAppUrl", "https://meetpage.q7n.example:9999/")
    property string zoomAPIKey: Defaults.getStringDefault("zoomAPIKey", "Tm4Rq9wLpZ-x2YbKf7GhUe")
    property string zoomAPISecret: Defaults.getStringDefault("zoomAPISecret", "Hq7Lw2Pz9Xk4Vb1Nc6Rt3Ys8Ud5Fg0Je2Am7")
    property string zoomInstantMeetingID: Defaults.getStringDefault("zoomInstantMeetingID", "2870493582")
    property string attendeeName: Defaults.getStringDefault("displayName", "Orbicaster3")
    property string defaultMeetingPassword: Defaults.getStringDefault("zoomDefaultMeetingPassword", "")
    property alias zoomMeetingContainerAlias: joinMeetingContainer
    property string activeMeetingURL: ""
    property bool isMeetingActive: false
    // A meeting's join link is this prefix and the meeting's id.
    readonly property string joinLinkPrefix: "https://meet.q7n.example/j/"
    readonly property alias webView: webEngine
    // The page's question to share the screen, while it waits for the user's answer.
    readonly property alias screenShareQuestion: screenShareQuestion
    // Whether the meeting page has loaded; joins asked for before that wait for it.
    readonly property bool pageLoaded: d.pageLoaded

    function urlHandler() {
        if (ScreenModeProperty.zoomWebAppEnabled)
            return
        var managedVC = OrbicasterClientManager.managedVC
        var link = managedVC ? managedVC.managedVCUrl : ""
        var meetingId = link.split(joinLinkPrefix).join("")
        // Showing the window again must not join the meeting it is already in once more.
        if (isMeetingActive && activeMeetingURL === joinLinkPrefix + meetingId)
            return
        bodyInput.text = meetingId
        joinMeeting()
    }

    function startMeeting() {
        var meetingId = zoomInstantMeetingID
        runJoin([zoomAPIKey, zoomAPISecret, attendeeName, meetingId, defaultMeetingPassword, 1],
                "startMeeting result: ", meetingId)
    }

    function joinMeeting() {
        var meetingId = bodyInput.text
        runJoin([zoomAPIKey, zoomAPISecret, attendeeName, meetingId, meetingPasswordField.text, 0],
                "joinMeeting result:", meetingId)
    }

    function stopMeeting() {
        isMeetingActive = false
    }

    // The script that calls the page's join function. Every value goes in as a JSON literal, so
    // quotes, backslashes or line breaks in a meeting id or name stay inside their string and
    // cannot become script. A page without the function, or one whose function throws, answers
    // with joined false.
    function joinScript(values) {
        var literals = []
        for (var i = 0; i < values.length; ++i)
            literals.push(JSON.stringify(values[i]))
        return "(function () {\n"
                + "    if (typeof document.joinMeeting !== \"function\")\n"
                + "        return { joined: false, reason: \"the page has no join function\" };\n"
                + "    try {\n"
                + "        var result = document.joinMeeting(" + literals.join(", ") + ");\n"
                + "        return { joined: true, result: result === undefined ? null : result };\n"
                + "    } catch (error) {\n"
                + "        return { joined: false, reason: String(error) };\n"
                + "    }\n"
                + "})()"
    }

    function runJoin(values, logPrefix, meetingId) {
        var join = function () {
            webEngine.runJavaScript(joinScript(values), WebEngineScript.MainWorld, function (answer) {
                var joined = answer !== undefined && answer !== null && answer.joined === true
                var result = joined ? answer.result : ""
                console.log(logPrefix + (typeof result === "string" ? result : JSON.stringify(result)))
                if (!joined) {
                    console.warn("ZoomWebApp: joining the meeting failed:",
                                 answer && answer.reason ? answer.reason : "the page gave no answer")
                    return
                }
                activeMeetingURL = joinLinkPrefix + meetingId
                joinMeetingContainer.visible = false
                isMeetingActive = true
            })
        }
        if (!d.pageLoaded) {
            d.pendingJoins.push(join)
            return
        }
        join()
    }

    QtObject {
        id: d
        property bool pageLoaded: false
        property var pendingJoins: []
    }

    // Origins compare by scheme, host and port, the default port written or not.
    function originOf(url) {
        var match = /^([a-z][a-z0-9+.\-]*):\/\/([^\/?#]*)/i.exec(String(url))
        if (!match)
            return ""
        var scheme = match[1].toLowerCase()
        var host = match[2].replace(/^[^@]*@/, "").toLowerCase()
        if ((scheme === "https" && /:443$/.test(host)) || (scheme === "http" && /:80$/.test(host)))
            host = host.replace(/:\d+$/, "")
        return scheme + "://" + host
    }

    function isMeetingPageOrigin(securityOrigin) {
        var own = originOf(zoomAppUrl)
        return own !== "" && originOf(securityOrigin) === own
    }

    color: "#2D8CFF"

    WebEngineView {
        id: webEngine
        objectName: "zoomWebView"
        anchors.fill: parent
        url: zoomAppInst.zoomAppUrl

        userScripts: [
            WebEngineScript {
                name: "Test"
                injectionPoint: WebEngineScript.DocumentCreation
                worldId: WebEngineScript.MainWorld
                sourceUrl: "qrc:///managedvc/GetUserMediaInjection.js"
            }
        ]

        onUrlChanged: {
            if (String(url) === "about:blank") {
                joinMeetingContainer.visible = true
                url = zoomAppInst.zoomAppUrl
            }
        }

        // The page is there only once its load succeeded: until then a join would run in the
        // empty document before it.
        onLoadingChanged: function (request) {
            if (request.status === WebEngineView.LoadStartedStatus) {
                d.pageLoaded = false
                return
            }
            var waiting = d.pendingJoins
            d.pendingJoins = []
            d.pageLoaded = request.status === WebEngineView.LoadSucceededStatus
            if (!d.pageLoaded) {
                if (waiting.length > 0)
                    console.warn("ZoomWebApp: joining the meeting failed: the meeting page did not load:",
                                 request.errorString)
                return
            }
            for (var i = 0; i < waiting.length; ++i)
                waiting[i]()
        }

        // Only the meeting page itself may use the camera, the microphone or the screen, and
        // the screen only once the user agreed. Everything else is refused.
        onFeaturePermissionRequested: function (securityOrigin, feature) {
            var own = zoomAppInst.isMeetingPageOrigin(securityOrigin)
            switch (feature) {
            case WebEngineView.MediaAudioCapture:
            case WebEngineView.MediaVideoCapture:
            case WebEngineView.MediaAudioVideoCapture:
                if (!own)
                    console.warn("ZoomWebApp: refused the camera or microphone to", String(securityOrigin))
                grantFeaturePermission(securityOrigin, feature, own)
                return
            case WebEngineView.DesktopVideoCapture:
            case WebEngineView.DesktopAudioVideoCapture:
                if (!own) {
                    console.warn("ZoomWebApp: refused screen sharing to", String(securityOrigin))
                    grantFeaturePermission(securityOrigin, feature, false)
                    return
                }
                screenShareQuestion.ask(securityOrigin, feature)
                return
            default:
                console.warn("ZoomWebApp: refused the page's request for feature", feature, "to",
                             String(securityOrigin))
                grantFeaturePermission(securityOrigin, feature, false)
            }
        }

        Component.onCompleted: {
            settings.webGLEnabled = true
            settings.screenCaptureEnabled = true
        }
    }

    Rectangle {
        id: joinMeetingContainer
        objectName: "joinMeetingContainer"
        anchors.fill: parent
        color: "#2D8CFF"

        Column {
            anchors.centerIn: parent
            width: 300
            spacing: 10

            Row {
                width: parent.width
                TLTextField {
                    id: bodyInput
                    objectName: "bodyInput"
                    width: parent.width
                    height: 70
                    text: ""
                    placeholderText: qsTr("Meeting ID")
                }
            }

            Row {
                width: parent.width
                TLTextField {
                    id: meetingPasswordField
                    objectName: "meetingPasswordField"
                    width: parent.width
                    height: 80
                    placeholderText: qsTr("Meeting Password")
                    echoMode: TextInput.Password
                }
            }

            Button {
                id: startButton
                objectName: "startButton"
                width: parent.width
                height: 100
                background: Rectangle { color: "transparent" }
                contentItem: Text {
                    text: qsTr("Join Meeting")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: Theme.joinMeetingTextColor
                    font.family: Theme.mainFont.name
                    font.pixelSize: 25
                }
                onReleased: zoomAppInst.joinMeeting()
            }

            Button {
                id: startInstantButton
                objectName: "startInstantButton"
                width: parent.width
                height: 100
                background: Rectangle { color: "white" }
                contentItem: Text {
                    text: qsTr("Start Instant Meeting")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    // The theme's label colour is white, which would vanish on this white button.
                    color: joinMeetingContainer.color
                    font.family: Theme.mainFont.name
                    font.pixelSize: 25
                }
                onReleased: zoomAppInst.startMeeting()
            }
        }
    }

    // Sharing the screen is the user's choice each time the page asks.
    Popup {
        id: screenShareQuestion
        objectName: "screenShareQuestion"
        property var origin
        property int feature: 0

        function ask(securityOrigin, requested) {
            origin = securityOrigin
            feature = requested
            open()
        }

        function answer(share) {
            if (origin !== undefined)
                webEngine.grantFeaturePermission(origin, feature, share)
            origin = undefined
            close()
        }

        anchors.centerIn: parent
        width: 360
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 20

        Column {
            width: parent.width
            spacing: 16

            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                font.pixelSize: 16
                text: qsTr("The meeting asks to share your screen. Share the whole screen with the meeting?")
            }

            Row {
                spacing: 10
                anchors.right: parent.right
                Button {
                    objectName: "refuseScreenShareButton"
                    text: qsTr("Don't Share")
                    onClicked: screenShareQuestion.answer(false)
                }
                Button {
                    objectName: "allowScreenShareButton"
                    text: qsTr("Share Screen")
                    onClicked: screenShareQuestion.answer(true)
                }
            }
        }
    }
}
