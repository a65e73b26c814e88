import QtQuick 2.15
import QtQuick.Controls 2.15

// Texts shown one at a time in a random order: every interval the current one fades out and the
// next fades in; after the last, the order is shuffled again. The model is a list model whose
// rows carry "name" (a plain list of texts works too).
Item {
    id: root

    property var swipeViewModel
    // Seconds between slides.
    property real interval: 30
    property int pixelSize: 16
    property color textColor: "white"
    property string fontFamily: "Montserrat"
    property int fadeDuration: 500
    // The texts in the order they are shown.
    readonly property alias slides: view.slides
    readonly property alias currentIndex: view.currentIndex
    readonly property string currentText: view.currentIndex >= 0 && view.currentIndex < view.slides.length
                                          ? view.slides[view.currentIndex] : ""

    implicitHeight: pixelSize * 3

    function shuffled(texts) {
        var result = texts.slice();
        for (var i = result.length - 1; i > 0; --i) {
            var j = Math.floor(Math.random() * (i + 1));
            var swap = result[i];
            result[i] = result[j];
            result[j] = swap;
        }
        return result;
    }

    function reshuffle() {
        var texts = [];
        for (var i = 0; i < collector.count; ++i) {
            var item = collector.itemAt(i);
            if (item && item.text !== "")
                texts.push(item.text);
        }
        view.slides = shuffled(texts);
        view.currentIndex = 0;
        view.opacity = 1;
    }

    function advance() {
        if (view.slides.length < 2)
            return;
        if (view.currentIndex + 1 >= view.slides.length) {
            var previous = view.slides[view.currentIndex];
            var next = shuffled(view.slides);
            // A new round does not open with the text that closed the last one.
            if (next[0] === previous) {
                next[0] = next[next.length - 1];
                next[next.length - 1] = previous;
            }
            view.slides = next;
            view.currentIndex = 0;
        } else {
            view.currentIndex = view.currentIndex + 1;
        }
    }

    // Reads the texts out of whatever kind of model was given.
    Item {
        visible: false

        Repeater {
            id: collector
            model: root.swipeViewModel
            onItemAdded: Qt.callLater(root.reshuffle)
            onItemRemoved: Qt.callLater(root.reshuffle)

            Item {
                readonly property string text: {
                    if (typeof model === "object" && model !== null && model.name !== undefined)
                        return model.name;
                    if (typeof modelData === "string")
                        return modelData;
                    return "";
                }
                onTextChanged: Qt.callLater(root.reshuffle)
            }
        }
    }

    SwipeView {
        id: view

        property var slides: []

        anchors.fill: parent
        interactive: false
        clip: true

        Repeater {
            model: view.slides

            Item {
                Text {
                    anchors.fill: parent
                    text: modelData
                    color: root.textColor
                    font.family: root.fontFamily
                    font.pixelSize: root.pixelSize
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }

    SequentialAnimation {
        id: fade
        NumberAnimation { target: view; property: "opacity"; to: 0; duration: root.fadeDuration; easing.type: Easing.InQuad }
        ScriptAction { script: root.advance() }
        NumberAnimation { target: view; property: "opacity"; to: 1; duration: root.fadeDuration; easing.type: Easing.OutQuad }
    }

    Timer {
        interval: Math.max(1, root.interval * 1000)
        repeat: true
        running: root.enabled && root.visible && view.slides.length > 1
        onTriggered: fade.restart()
    }
}
