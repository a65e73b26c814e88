// The content and presentation actions of a session: what each puts on the wire, byte for byte
// as the peer connection writes it (compact here, with the keys in the order JSON objects keep
// them), and the hand and permission states they keep from the hub's reports.

#include "CapturedLog.h"
#include "DataChannelBridge.h"
#include "OrbicasterClientManager.h"
#include "Permissions.h"
#include "ScreenSharingActions.h"
#include "SendGroupActions.h"
#include "SendNoteActions.h"
#include "SendSketchActions.h"
#include "SendUrlActions.h"
#include "TestEnvironment.h"
#include "UserReactions.h"

#include <QColor>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// The conversion the peer connection applies before it writes a message on the data channel.
QString wire(const QVariantMap &msg)
{
    // Keys come out sorted whatever order the sender inserted them in, so every expected text in
    // the tests lists its keys alphabetically. Values are already plain JSON here, so a comparison
    // sees text and numbers, not the Qt types the map held.
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(msg)).toJson(QJsonDocument::Compact));
}

// A negative index counts from the end: with three captured messages, -1 becomes 3 - 1 = 2, the
// latest. At least one message must have been captured, since an empty spy would give index -1.
// The message is the first argument of the recorded signal.
QVariantMap sent(const QSignalSpy &spy, int index = -1)
{
    return spy.at(index < 0 ? spy.count() + index : index).at(0).toMap();
}

QString sentWire(const QSignalSpy &spy, int index = -1)
{
    return wire(sent(spy, index));
}

// The uuid an item travels under, as the hub reads it: a uuid's text without braces.
QString guidOf(const QSignalSpy &spy, int index = -1)
{
    // Reads the value through the JSON conversion because QVariant's own text for a QUuid has
    // braces and the JSON one has none. A message without a guid yields an empty string, which
    // isBracelessUuid rejects.
    return QJsonObject::fromVariantMap(sent(spy, index)).value(QStringLiteral("guid")).toString();
}

bool isBracelessUuid(const QString &text)
{
    // QUuid parses the text with or without braces, so the length tells them apart: 32 hex digits
    // and 4 hyphens make 36, braces make 38. Text that does not parse gives a null uuid, and so
    // does the all-zero one.
    return text.size() == 36 && !QUuid(text).isNull();
}

// The request goes in last, so it wins over a "request" key in the payload. Insertion works on a
// copy and leaves the caller's map as it was.
QVariantMap peerMessage(const QString &request, const QVariantMap &payload = {})
{
    QVariantMap msg = payload;
    msg.insert(QStringLiteral("request"), request);
    return msg;
}

// Two strokes as the drawing surface exports them: a pen line and an eraser tap.
QVariantList strokeList()
{
    const QString className = QStringLiteral("ZKDrawingLine");
    // Key order in these maps is free, as QVariantMap sorts them. On the wire
    // "_keyedModelClassName" comes first because an underscore sorts before the lowercase letters.
    // Points are strings such as "{12.5,300}", not nested objects.
    return {QVariantMap {{QStringLiteral("pen"), QVariantMap {{QStringLiteral("width"), 5}, {QStringLiteral("color"), QStringLiteral("#ff0000")}}},
                         {QStringLiteral("compositionMode"), 0},
                         {QStringLiteral("points"), QStringList {QStringLiteral("{12.5,300}"), QStringLiteral("{1234.57,7}")}},
                         {QStringLiteral("_keyedModelClassName"), className}},
            QVariantMap {{QStringLiteral("pen"), QVariantMap {{QStringLiteral("width"), 48}, {QStringLiteral("color"), QStringLiteral("#000000")}}},
                         {QStringLiteral("compositionMode"), 2},
                         {QStringLiteral("points"), QStringList {QStringLiteral("{40,40}")}},
                         {QStringLiteral("_keyedModelClassName"), className}}};
}

// The compact JSON of strokeList(), written out by hand so that the conversion is checked against
// fixed text. A change to one needs the same change in the other. The two literals join into a
// single array.
const QString strokeListWire = QStringLiteral(
    R"([{"_keyedModelClassName":"ZKDrawingLine","compositionMode":0,"pen":{"color":"#ff0000","width":5},"points":["{12.5,300}","{1234.57,7}"]},)"
    R"({"_keyedModelClassName":"ZKDrawingLine","compositionMode":2,"pen":{"color":"#000000","width":48},"points":["{40,40}"]}])");

}

// QtTest runs each private slot as a test and calls a function once for every row of its "_data"
// partner. Nearly every test builds its own action objects, so guids and states do not leak
// between rows. The exceptions are the captured log and the session manager in reachableFromQml,
// which outlive a single test.
class TestContentActions : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before the other slots. The log keeps collecting across tests, so a test that
        // looks for a warning clears it first; otherwise a line from an earlier test or row could
        // satisfy the check.
        m_log = CapturedLog::attach();
    }

    void noteOnTheWire_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("expected"); // %1: the note's guid
        // The note holds a real line break, while the raw string holds the two characters of its
        // JSON escape. The colour is given in capitals and expected in lowercase, which shows that
        // it is written from the colour value and not from the original text.
        QTest::newRow("on the canvas, opaque colours")
            << "Agenda" << "Budget\nHiring" << QColor(QStringLiteral("#FFEB3B")) << QColor(Qt::black) << ""
            << R"({"backgroundColor":"#ffeb3b","foregroundColor":"#000000","groupName":"","guid":"%1","request":"displayNote","text":"Budget\nHiring","title":"Agenda"})";
        // Alpha comes first and appears only when the colour is not opaque: 128 is hex 80, giving
        // "#80ffffff", while the opaque blue stays at six digits. Umlauts and the ampersand travel
        // unescaped.
        QTest::newRow("in a group, translucent colour")
            << "Q3 & Q4" << "Grüße" << QColor(255, 255, 255, 128) << QColor(0, 0, 255) << "Ideas"
            << R"({"backgroundColor":"#80ffffff","foregroundColor":"#0000ff","groupName":"Ideas","guid":"%1","request":"displayNote","text":"Grüße","title":"Q3 & Q4"})";
        // Empty title, text and group are still sent as empty strings; no key is dropped.
        QTest::newRow("empty note") << "" << "" << QColor(Qt::white) << QColor(Qt::white) << ""
                                    << R"({"backgroundColor":"#ffffff","foregroundColor":"#ffffff","groupName":"","guid":"%1","request":"displayNote","text":"","title":""})";
    }

    void noteOnTheWire()
    {
        QFETCH(QString, title);
        QFETCH(QString, note);
        QFETCH(QColor, background);
        QFETCH(QColor, foreground);
        QFETCH(QString, group);
        QFETCH(QString, expected);
        OCC::SendNoteActions notes;
        QSignalSpy out(&notes, &OCC::OrbicasterComponent::sendMessage);
        notes.sendNote(title, note, background, foreground, group);
        QCOMPARE(out.count(), 1);
        // The guid differs from run to run, so the next check takes it from the message itself.
        // Its form has to be verified separately, because that comparison would accept whatever
        // text the guid held.
        QVERIFY(isBracelessUuid(guidOf(out)));
        QCOMPARE(sentWire(out), expected.arg(guidOf(out)));
    }

    // The panel sends again to update the note it shows; only a new note gets a new guid. Keys
    // typed on the canvas go to the same note.
    void noteKeepsItsGuidUntilNewNote()
    {
        OCC::SendNoteActions notes;
        QSignalSpy out(&notes, &OCC::OrbicasterComponent::sendMessage);
        const QColor yellow(Qt::yellow);
        notes.sendNote(QStringLiteral("a"), QStringLiteral("b"), yellow, yellow, QString());
        notes.sendNote(QStringLiteral("a"), QStringLiteral("b, updated"), yellow, yellow, QString());
        // No note text is sent here, yet the key carries the guid of the two notes before it, so
        // the hub can tell which note to type into.
        notes.sendKeyToNote(QStringLiteral("x"), Qt::Key_X);
        const QString first = guidOf(out, 0);
        QCOMPARE(guidOf(out, 1), first);
        QCOMPARE(guidOf(out, 2), first);

        // Sends nothing itself: the next note is message 3, directly after messages 0 to 2. The
        // new guid shows up only with that note, and the key in message 4 shares it.
        notes.newNote();
        notes.sendNote(QStringLiteral("a"), QStringLiteral("b"), yellow, yellow, QString());
        notes.sendKeyToNote(QStringLiteral("x"), Qt::Key_X);
        QVERIFY(isBracelessUuid(guidOf(out, 3)));
        QVERIFY(guidOf(out, 3) != first);
        QCOMPARE(guidOf(out, 4), guidOf(out, 3));

        // Every note panel starts a note of its own.
        OCC::SendNoteActions other;
        // A second object gets its own spy, and its guid is compared with both guids of the first
        // object, the one before newNote and the one after.
        QSignalSpy otherOut(&other, &OCC::OrbicasterComponent::sendMessage);
        other.sendNote(QString(), QString(), yellow, yellow, QString());
        QVERIFY(guidOf(otherOut) != first && guidOf(otherOut) != guidOf(out, 3));
    }

    void keyToNoteOnTheWire_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("key"); // as it appears inside the JSON text
        // Most rows fall into two groups. Ordinary keys send the text they typed, so "a" and "A"
        // differ although both have the code Key_A; keys with a name send that name, and their
        // text is ignored.
        QTest::newRow("letter") << "a" << int(Qt::Key_A) << "a";
        QTest::newRow("capital") << "A" << int(Qt::Key_A) << "A";
        // Qt codes a letter key by its capital, here U+0416, while the typed text is the small
        // letter. The text is what must be sent.
        QTest::newRow("non-latin letter") << "ж" << 0x416 << "ж";
        QTest::newRow("digit") << "7" << int(Qt::Key_7) << "7";
        QTest::newRow("return is Enter whatever it types") << "\r" << int(Qt::Key_Return) << "Enter";
        // The keypad key has a code of its own, and only Key_Return is turned into "Enter". The
        // typed text is one carriage return character; the expected raw string is its JSON escape,
        // a backslash and an r.
        QTest::newRow("keypad Enter keeps its text") << "\r" << int(Qt::Key_Enter) << R"(\r)";
        QTest::newRow("space") << " " << int(Qt::Key_Space) << "Space";
        QTest::newRow("escape") << "\x1b" << int(Qt::Key_Escape) << "Escape";
        QTest::newRow("tab") << "\t" << int(Qt::Key_Tab) << "Tab";
        QTest::newRow("backspace") << "\b" << int(Qt::Key_Backspace) << "Backspace";
        // From here to the arrows the key types no text, so the name can come only from the code.
        QTest::newRow("clear") << "" << int(Qt::Key_Clear) << "Clear";
        QTest::newRow("left") << "" << int(Qt::Key_Left) << "ArrowLeft";
        QTest::newRow("up") << "" << int(Qt::Key_Up) << "ArrowUp";
        QTest::newRow("right") << "" << int(Qt::Key_Right) << "ArrowRight";
        QTest::newRow("down") << "" << int(Qt::Key_Down) << "ArrowDown";
        // A key with neither text nor name still produces one message, with an empty "key", rather
        // than being dropped. The next row shows the same for code 0.
        QTest::newRow("neither text nor name") << "" << int(Qt::Key_Shift) << "";
        QTest::newRow("no code at all") << "" << 0 << "";
    }

    void keyToNoteOnTheWire()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(QString, key);
        OCC::SendNoteActions notes;
        QSignalSpy out(&notes, &OCC::OrbicasterComponent::sendMessage);
        notes.sendKeyToNote(text, code);
        QCOMPARE(out.count(), 1);
        // Both values are filled in by a single arg() call, so a key text that contained "%2"
        // would not be replaced in turn. The message has its guid field although no note was sent
        // before the key.
        QCOMPARE(sentWire(out),
                 QStringLiteral(R"({"data":{"key":"%1"},"guid":"%2","request":"remoteKeyboardEvent"})").arg(key, guidOf(out)));
    }

    void groupOnTheWire_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Ideas" << R"({"request":"displayGroup","title":"Ideas"})";
        QTest::newRow("untitled") << "" << R"({"request":"displayGroup","title":""})";
        // Markup must arrive as typed: neither the action nor the JSON step escapes the angle
        // brackets.
        QTest::newRow("markup") << "<b>Q3</b>" << R"({"request":"displayGroup","title":"<b>Q3</b>"})";
    }

    void groupOnTheWire()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        OCC::SendGroupActions groups;
        QSignalSpy out(&groups, &OCC::OrbicasterComponent::sendMessage);
        groups.sendGroup(title);
        QCOMPARE(out.count(), 1);
        QCOMPARE(sentWire(out), expected);
    }

    // The stroke list goes out as the drawing surface made it; a send before newSketch updates
    // the same sketch.
    void sketchOnTheWire()
    {
        OCC::SendSketchActions sketches;
        QSignalSpy out(&sketches, &OCC::OrbicasterComponent::sendMessage);
        sketches.sendSketch(strokeList(), QStringLiteral("Floor plan"), QStringLiteral("Canvas"));
        QCOMPARE(out.count(), 1);
        // Compares the list itself before its JSON text, so a failure here points at the action
        // changing the strokes, and a failure only in the text below points at the conversion.
        QCOMPARE(sent(out).value(QStringLiteral("drawingPaths")), QVariant(strokeList()));
        const QString first = guidOf(out);
        QVERIFY(isBracelessUuid(first));
        QCOMPARE(sentWire(out), QStringLiteral(R"({"drawingPaths":%1,"groupName":"Canvas","guid":"%2","request":"displaySketch","title":"Floor plan"})")
                                    .arg(strokeListWire, first));

        // An empty drawing is a valid update: it goes out as an empty array, not as a missing key,
        // and keeps the guid of the first send.
        sketches.sendSketch(QVariantList(), QString(), QString());
        QCOMPARE(sentWire(out), QStringLiteral(R"({"drawingPaths":[],"groupName":"","guid":"%1","request":"displaySketch","title":""})").arg(first));

        // As with notes, only this call ends the current sketch; the same strokes and title sent
        // afterwards travel under a different guid.
        sketches.newSketch();
        sketches.sendSketch(strokeList(), QStringLiteral("Floor plan"), QString());
        QVERIFY(isBracelessUuid(guidOf(out)));
        QVERIFY(guidOf(out) != first);
    }

    void urlOnTheWire_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("expected");
        // The addresses stay out of the expected texts: the meta-object compiler reads their "//"
        // inside a raw string as the start of a comment.
        QTest::newRow("on the canvas") << "https://example.org/plan?a=1&b=2" << ""
                                       << R"({"groupName":"","request":"displayURL","text":"%1"})";
        // The address is passed on untouched: no scheme is put in front and the space is not
        // percent-encoded.
        QTest::newRow("in a group, as typed") << "example.org/a b" << "Links"
                                              << R"({"groupName":"Links","request":"displayURL","text":"%1"})";
    }

    void urlOnTheWire()
    {
        QFETCH(QString, url);
        QFETCH(QString, group);
        QFETCH(QString, expected);
        OCC::SendUrlActions urls;
        QSignalSpy out(&urls, &OCC::OrbicasterComponent::sendMessage);
        urls.sendUrl(url, group);
        QCOMPARE(out.count(), 1);
        QCOMPARE(sentWire(out), expected.arg(url));
    }

    void screenSharingOnTheWire_data()
    {
        // Slot names are byte arrays because invokeMethod takes a plain C string.
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("expected");
        QTest::newRow("focus") << QByteArray("focusMyScreen") << R"({"request":"showMe"})";
        QTest::newRow("clear") << QByteArray("clearAnnotations") << R"({"request":"clearAnnotations"})";
        // Single and quad mode share one request and differ only in the number, 1 or 4. Despite
        // "toggle" in the slot names, the message states the wanted limit, not a switch from the
        // current one.
        QTest::newRow("single") << QByteArray("toggleSingleMode") << R"({"request":"viewLimit","viewLimit":1})";
        QTest::newRow("quad") << QByteArray("toggleQuadMode") << R"({"request":"viewLimit","viewLimit":4})";
        QTest::newRow("full screen") << QByteArray("fullScreen") << R"({"request":"fullScreen"})";
        QTest::newRow("info panel") << QByteArray("toggleInfoPanel") << R"({"request":"toggleInfoPanel"})";
    }

    // Called by name, as QML calls them.
    void screenSharingOnTheWire()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QString, expected);
        OCC::ScreenSharingActions actions;
        QSignalSpy out(&actions, &OCC::OrbicasterComponent::sendMessage);
        // Returns false if no invokable method has that name, so renaming a slot that QML relies
        // on fails here, although C++ callers would still compile after being updated. Object and
        // caller share a thread, so the slot has finished, and its message is recorded, when the
        // call returns.
        QVERIFY(QMetaObject::invokeMethod(&actions, slot.constData()));
        QCOMPARE(out.count(), 1);
        QCOMPARE(sentWire(out), expected);
    }

    // Only the user's own action goes to the hub; the hub's reports are only shown, so a view
    // bound to the state cannot send them back. A new session starts with the hand down.
    void handRaise()
    {
        OCC::UserReactions hand;
        QSignalSpy out(&hand, &OCC::OrbicasterComponent::sendMessage);
        QSignalSpy changed(&hand, &OCC::UserReactions::userHandRaisedChanged);
        QVERIFY(!hand.userHandRaised());

        // Connecting asks the hub for the hand state instead of assuming one; the answer arrives
        // later through handleMessage.
        hand.handleConnect();
        QCOMPARE(out.count(), 1);
        QCOMPARE(sentWire(out), QStringLiteral(R"({"request":"needUserRaisedHandStatus"})"));

        hand.sendUserHandRaised(true);
        QCOMPARE(out.count(), 2);
        QCOMPARE(sentWire(out), QStringLiteral(R"({"request":"userHandRaised","userHandRaised":true})"));
        // Sending does not change the local state. The hand counts as raised only once the hub
        // reports it, so a request that gets no answer leaves it down.
        QVERIFY(!hand.userHandRaised());
        hand.sendUserHandRaised(false);
        QCOMPARE(sentWire(out), QStringLiteral(R"({"request":"userHandRaised","userHandRaised":false})"));
        // Emptied so that each later count of 0 means nothing was sent from here on, whatever the
        // reports, property writes and disconnects do.
        out.clear();

        hand.handleMessage(peerMessage(QStringLiteral("userHandRaised"), {{QStringLiteral("userHandRaised"), true}}));
        QVERIFY(hand.userHandRaised());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toBool(), true);
        // A repeated report changes nothing and must not signal again; the count stays at 1.
        hand.handleMessage(peerMessage(QStringLiteral("userHandRaised"), {{QStringLiteral("userHandRaised"), true}}));
        QCOMPARE(changed.count(), 1);
        // Someone else's request with the same key is not a hand report.
        hand.handleMessage(peerMessage(QStringLiteral("permissionUpdate"), {{QStringLiteral("userHandRaised"), false}}));
        QVERIFY(hand.userHandRaised());
        QCOMPARE(out.count(), 0);

        // A report without its state lowers the hand and says why.
        m_log->clear();
        hand.handleMessage(peerMessage(QStringLiteral("userHandRaised")));
        QVERIFY(!hand.userHandRaised());
        QCOMPARE(changed.count(), 2);
        QVERIFY(m_log->contains(QStringLiteral("warning: OCC::UserReactions")));

        // What QML writes is shown, never sent.
        QVERIFY(hand.setProperty("userHandRaised", true));
        // Counts so far: 1 for the raised report, 2 for the report without a state, 3 for this
        // write. Writing the same value again adds none.
        QCOMPARE(changed.count(), 3);
        QVERIFY(hand.setProperty("userHandRaised", true));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(out.count(), 0);

        // The hand is up from the write above, so the disconnect lowers it and signals a fourth
        // change. The second disconnect finds it down already and stays silent.
        hand.handleDisconnect();
        QVERIFY(!hand.userHandRaised());
        QCOMPARE(changed.count(), 4);
        QCOMPARE(changed.last().at(0).toBool(), false);
        hand.handleDisconnect();
        QCOMPARE(changed.count(), 4);
        QCOMPARE(out.count(), 0);
    }

    void permissionFromTheHub_data()
    {
        QTest::addColumn<QVariantMap>("report");
        QTest::addColumn<bool>("permission");
        QTest::addColumn<bool>("warned");
        QTest::newRow("granted") << QVariantMap {{QStringLiteral("state"), true}} << true << false;
        QTest::newRow("withdrawn") << QVariantMap {{QStringLiteral("state"), false}} << false << false;
        QTest::newRow("no state") << QVariantMap() << false << true;
        // Only a "state" at the top level of the message counts. One nested under "data" is
        // treated as missing, so the permission is withdrawn with a warning even though the nested
        // value is true.
        QTest::newRow("state under data only") << QVariantMap {{QStringLiteral("data"), QVariantMap {{QStringLiteral("state"), true}}}} << false << true;
    }

    void permissionFromTheHub()
    {
        QFETCH(QVariantMap, report);
        QFETCH(bool, permission);
        QFETCH(bool, warned);
        OCC::Permissions permissions;
        QSignalSpy changed(&permissions, &OCC::Permissions::permissionChanged);
        QSignalSpy out(&permissions, &OCC::OrbicasterComponent::sendMessage);
        // Cleared for each row, as the rows that expect no warning would otherwise find the one
        // left by a row before them.
        m_log->clear();
        permissions.handleMessage(peerMessage(QStringLiteral("permissionUpdate"), report));
        QCOMPARE(permissions.permission(), permission);
        // A signal marks a change, not a report: the granted row goes from true to true and gives
        // 0, the other three go from true to false and give 1.
        QCOMPARE(changed.count(), permission ? 0 : 1); // it starts granted
        QCOMPARE(m_log->contains(QStringLiteral("warning: OCC::Permissions")), warned);
        QCOMPARE(out.count(), 0);
    }

    // Granted before the first session, asked for at every connect, withdrawn at every end until
    // the next hub answers.
    void permissionAcrossSessions()
    {
        OCC::Permissions permissions;
        QSignalSpy changed(&permissions, &OCC::Permissions::permissionChanged);
        QSignalSpy out(&permissions, &OCC::OrbicasterComponent::sendMessage);
        QVERIFY(permissions.permission());

        permissions.handleConnect();
        QCOMPARE(out.count(), 1);
        QCOMPARE(sentWire(out), QStringLiteral(R"({"request":"permissionUpdate"})"));
        // The same question can be asked at any time during a session. It carries no "state",
        // which is what sets it apart from the hub's answer of the same name.
        permissions.updatePermission();
        QCOMPARE(out.count(), 2);
        QCOMPARE(sentWire(out), QStringLiteral(R"({"request":"permissionUpdate"})"));

        // Other requests leave it alone, even with a "state" of their own.
        permissions.handleMessage(peerMessage(QStringLiteral("userHandRaised"), {{QStringLiteral("state"), false}}));
        QVERIFY(permissions.permission());
        QCOMPARE(changed.count(), 0);

        permissions.handleDisconnect();
        QVERIFY(!permissions.permission());
        QCOMPARE(changed.count(), 1);
        // Reconnecting sends the question again but does not restore the permission; only the
        // hub's answer two lines down does.
        permissions.handleConnect();
        QVERIFY(!permissions.permission());
        permissions.handleMessage(peerMessage(QStringLiteral("permissionUpdate"), {{QStringLiteral("state"), true}}));
        QVERIFY(permissions.permission());
        QCOMPARE(changed.count(), 2);
        QVERIFY(permissions.setProperty("permission", true));
        QCOMPARE(changed.count(), 2);
        // The three messages are the two connects and the one updatePermission. Reports, the
        // disconnect and the property write added none.
        QCOMPARE(out.count(), 3);
    }

    // The send-only actions take no requests of their own: whatever arrives, they say nothing.
    void sendOnlyActionsIgnoreTheHub()
    {
        OCC::SendNoteActions notes;
        OCC::SendGroupActions groups;
        OCC::SendSketchActions sketches;
        OCC::SendUrlActions urls;
        OCC::ScreenSharingActions screens;
        // The element type is spelled out because the five pointers have different types, from
        // which no common list type could be deduced.
        for (OCC::OrbicasterComponent *component : std::initializer_list<OCC::OrbicasterComponent *> {&notes, &groups, &sketches, &urls, &screens}) {
            QSignalSpy out(component, &OCC::OrbicasterComponent::sendMessage);
            // Includes request names these components send themselves, so an echo from the hub
            // must not set off a reply. The last entry is a message with an empty request.
            for (const QString &request : {QStringLiteral("displayNote"), QStringLiteral("viewLimit"), QStringLiteral("showMe"), QString()})
                component->handleMessage(peerMessage(request));
            component->handleConnect();
            component->handleDisconnect();
            QCOMPARE(out.count(), 0);
        }
    }

    // The screens reach the actions through the session manager; what they send leaves through
    // the manager's data-channel route, QML's values converted on the way in.
    void reachableFromQml()
    {
        OrbicasterClientManager *manager = OrbicasterClientManager::instance();
        OCC::DataChannelBridge *bridge = manager->dataChannelBridge();
        // The test expects a bridge that reports itself as not supported. What the actions send is
        // still seen, because the spy listens to the bridge's signal and needs no real data
        // channel.
        QVERIFY(!bridge->supported());
        QSignalSpy out(bridge, &OCC::DataChannelBridge::sendPeerConnectionDataChannelMessage);

        QQmlEngine engine;
        QStringList warnings;
        // An error inside a QML function does not make the C++ call to it fail; it is only
        // reported through this signal. Collecting the texts lets the test fail on it and show the
        // reason.
        QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&warnings](const QList<QQmlError> &errors) {
            for (const QQmlError &error : errors)
                warnings.append(error.toString());
        });
        // Has to be in place before the component is created, as its bindings look up "session" at
        // that moment.
        engine.rootContext()->setContextProperty(QStringLiteral("session"), manager);
        QQmlComponent component(&engine);
        // The two bool properties are bindings and follow the states through their change signals.
        // In act() colours are given as strings and strokes as script objects, so the calls work
        // only if QML can convert them to the parameter types. The URL at the end serves as the
        // name in error messages.
        component.setData(R"(
            import QtQml 2.15
            QtObject {
                property var all: [session.sendNoteActions, session.sendGroupActions, session.sendSketchActions,
                                   session.sendUrlActions, session.screenSharingActions, session.userReactions,
                                   session.permissions]
                property bool permission: session.permissions.permission
                property bool hand: session.userReactions.userHandRaised
                function act() {
                    session.sendNoteActions.sendNote("Agenda", "Budget", "#ffeb3b", "#80ffffff", "")
                    session.sendGroupActions.sendGroup("Ideas")
                    session.sendSketchActions.sendSketch([{"pen": {"width": 5, "color": "#ff0000"}, "compositionMode": 0,
                                                           "points": ["{1,2}"], "_keyedModelClassName": "ZKDrawingLine"}],
                                                         "Plan", "Canvas")
                    session.sendUrlActions.sendUrl("example.org/plan", "")
                    session.screenSharingActions.toggleQuadMode()
                    session.userReactions.userHandRaised = true
                    session.userReactions.sendUserHandRaised(true)
                }
            }
        )",
                          QUrl::fromLocalFile(QStringLiteral("actions.qml")));
        // The caller owns what create() returns. Declared after the engine and the component, the
        // object is destroyed before them. A null result means the QML did not load, and
        // errorString() says why.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        const QVariantList all = object->property("all").toList();
        // Same order as the "all" array in the QML, since the two are compared by position. Equal
        // pointers show that QML gets the manager's own objects.
        const QList<QObject *> expected {manager->sendNoteActions(), manager->sendGroupActions(), manager->sendSketchActions(),
                                         manager->sendUrlActions(), manager->screenSharingActions(), manager->userReactions(),
                                         manager->permissions()};
        QCOMPARE(all.size(), expected.size());
        for (int i = 0; i < all.size(); ++i)
            QCOMPARE(all.at(i).value<QObject *>(), expected.at(i));
        QVERIFY(object->property("permission").toBool());

        QVERIFY(QMetaObject::invokeMethod(object.get(), "act"));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QStringList wires;
        for (int i = 0; i < out.count(); ++i)
            wires.append(sentWire(out, i));
        // act() makes seven statements but only six messages: assigning userHandRaised sets the
        // shown state and sends nothing, while sendUserHandRaised sends.
        QCOMPARE(wires.size(), 6);
        // Compared only up to the guid, which is not known in advance. The colours were given as
        // strings in QML, and the translucent one keeps its leading alpha digits on the way
        // through. The sketch below is checked in the same way.
        QVERIFY(wires.at(0).startsWith(QLatin1String(R"({"backgroundColor":"#ffeb3b","foregroundColor":"#80ffffff","groupName":"","guid":")")));
        QCOMPARE(wires.at(1), QStringLiteral(R"({"request":"displayGroup","title":"Ideas"})"));
        QVERIFY(wires.at(2).startsWith(QLatin1String(
            R"({"drawingPaths":[{"_keyedModelClassName":"ZKDrawingLine","compositionMode":0,"pen":{"color":"#ff0000","width":5},"points":["{1,2}"]}],"groupName":"Canvas","guid":")")));
        QCOMPARE(wires.at(3), QStringLiteral(R"({"groupName":"","request":"displayURL","text":"example.org/plan"})"));
        QCOMPARE(wires.at(4), QStringLiteral(R"({"request":"viewLimit","viewLimit":4})"));
        QCOMPARE(wires.at(5), QStringLiteral(R"({"request":"userHandRaised","userHandRaised":true})"));
        // No hub report has arrived, so the raised hand comes from the assignment in act(), passed
        // on to the binding by the change signal.
        QVERIFY(object->property("hand").toBool());

        // The end of a session reaches them through the manager.
        manager->disconnectConnection();
        QVERIFY(!object->property("hand").toBool());
        QVERIFY(!object->property("permission").toBool());
    }
};

// The QML engine needs an application object to exist first. The moc output is included below
// because the Q_OBJECT class is declared in a source file, not in a header.
ORBICASTER_TEST_MAIN(TestContentActions, QGuiApplication)
#include "tst_contentactions.moc"
