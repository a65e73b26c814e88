// The initial screen and the connection popups in a real window on the test display, driven with
// the keyboard and the mouse, wired to the real session manager and connection picker the way the
// program's root item wires them, against the hub role of this program in a process of its own
// (orbicaster_hub_helper), over the test network and broker. Any QML warning fails the test.

#include "AddressCode.h"
#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "CapturedLog.h"
#include "FeedSharingManager.h"
#include "HubProcess.h"
#include "NetworkMonitor.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "RecentConnectionsController.h"
#include "SupportedFeatures.h"
#include "TestEnvironment.h"
#include "TLCommon.h"
#include "TryingAgain.h"
#include "Waiting.h"
#include "WebSocketPeer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int patience = 60000;
// Digits only: the password popup takes nothing else.
const QString hubPassword = QStringLiteral("482913");

bool closeTo(const QColor &seen, const QColor &expected, int tolerance = 8)
{
    return qAbs(seen.red() - expected.red()) <= tolerance && qAbs(seen.green() - expected.green()) <= tolerance
        && qAbs(seen.blue() - expected.blue()) <= tolerance;
}

// The screens as the root item hosts them: the login page while the session is closed, one
// connection picker, and the popups bound to it and to the session manager. The QML sources are
// plain literals: Qt 5's moc misreads raw strings holding quotes.
const char *const hostScene = "\n"
    "import QtQuick 2.15\n"
    "import QtQuick.Window 2.15\n"
    "import QtQuick.Controls 2.15\n"
    "import orbicasterbase 1.0\n"
    "import OrbicasterClientManager 1.0\n"
    "import ConnectionPicker 1.0\n"
    "import ConnectionStatus 1.0\n"
    "Window {\n"
    "    width: 800\n"
    "    height: 700\n"
    "    visible: true\n"
    "    color: \"white\"\n"
    "    property int failures: 0\n"
    "    property int connectingShown: 0\n"
    "    property alias picker: picker\n"
    "    ConnectionPicker { id: picker }\n"
    "    Login {\n"
    "        objectName: \"login\"\n"
    "        anchors.fill: parent\n"
    "        visible: OrbicasterClientManager.connectionStatus === ConnectionStatus.Closed\n"
    "        onConnectDevice: picker.tryConnectionWithInfo(key, ip)\n"
    "        onConnectDeviceWithInfo: picker.tryConnectionWithInfo(info)\n"
    "    }\n"
    "    ConnectingIndicatorPopup {\n"
    "        objectName: \"connectingPopup\"\n"
    "        connecting: (OrbicasterClientManager.connectionStatus === ConnectionStatus.Connecting\n"
    "                     || picker.currentState !== 0) && !passwordPopup.visible\n"
    "        currentState: picker.currentState\n"
    "        onOpened: connectingShown++\n"
    "        onFailed: {\n"
    "            failures++;\n"
    "            failedPopup.open();\n"
    "            picker.handleDisconnect();\n"
    "        }\n"
    "        onCancel: {\n"
    "            OrbicasterClientManager.disconnectConnection();\n"
    "            picker.handleDisconnect();\n"
    "        }\n"
    "    }\n"
    "    ConnectionFailedIndicatorPopup { id: failedPopup; objectName: \"failedPopup\" }\n"
    "    PasswordPopup { id: passwordPopup; objectName: \"passwordPopup\"; worldModeKey: picker.worldModeKey }\n"
    "    EndSessionPopup { id: endSessionPopup; objectName: \"endSessionPopup\" }\n"
    "    Connections {\n"
    "        target: OrbicasterClientManager\n"
    "        function onSessionEnded() { endSessionPopup.open() }\n"
    "    }\n"
    "}\n";

// The initial screen alone, its requests to connect going nowhere.
const char *const loginScene = "\n"
    "import QtQuick 2.15\n"
    "import QtQuick.Window 2.15\n"
    "import orbicasterbase 1.0\n"
    "Window {\n"
    "    width: 800\n"
    "    height: 700\n"
    "    visible: true\n"
    "    color: \"white\"\n"
    "    Login { objectName: \"login\"; anchors.fill: parent }\n"
    "}\n";

// The connecting popup alone, its inputs set by the test.
const char *const connectingScene = "\n"
    "import QtQuick 2.15\n"
    "import QtQuick.Window 2.15\n"
    "import orbicasterbase 1.0\n"
    "Window {\n"
    "    flags: Qt.Window | Qt.WindowDoesNotAcceptFocus\n"
    "    width: 500\n"
    "    height: 400\n"
    "    visible: true\n"
    "    ConnectingIndicatorPopup { objectName: \"connectingPopup\" }\n"
    "}\n";

}

class tst_ConnectionScreens : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    OrbicasterClientManager *m_manager = nullptr;

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_root.get()); }
    QObject *object(const char *name) const { return m_root->findChild<QObject *>(QLatin1String(name)); }
    QQuickItem *item(const char *name) const { return m_root->findChild<QQuickItem *>(QLatin1String(name)); }
    bool connected() const { return m_manager->connectionStatus() == ConnectionStatusType::Connected; }
    bool popupVisible(const char *name) const { return object(name) && object(name)->property("visible").toBool(); }
    bool popupOpened(const char *name) const { return object(name) && object(name)->property("opened").toBool(); }

    QQuickWindow *showScene(const char *source, bool active)
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(QByteArray(source), QUrl::fromLocalFile(QStringLiteral("scene.qml")));
        m_root.reset(component.create());
        if (!m_root) {
            qWarning() << component.errorString();
            return nullptr;
        }
        QQuickWindow *shown = window();
        if (!shown || !QTest::qWaitForWindowExposed(shown, 20000))
            return nullptr;
        if (active) {
            shown->requestActivate();
            if (!QTest::qWaitForWindowActive(shown, 20000))
                return nullptr;
        }
        return shown;
    }

    // Every item below root in the scene, delegates included.
    static QList<QQuickItem *> itemsUnder(QQuickItem *root)
    {
        QList<QQuickItem *> found;
        for (QQuickItem *child : root->childItems())
            found << child << itemsUnder(child);
        return found;
    }

    // The shown row of the list for a hub key.
    static QQuickItem *rowFor(QQuickItem *list, const QString &key)
    {
        for (QQuickItem *candidate : itemsUnder(list)) {
            if (candidate->isVisible()
                && candidate->property("entry").toMap().value(QStringLiteral("key")).toString() == key)
                return candidate;
        }
        return nullptr;
    }

    QPoint centreOf(QQuickItem *target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }

    void click(QQuickItem *target)
    {
        QVERIFY(target);
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(target));
    }

    // Key by key, to the window's focused item (QTest types whole texts only into widgets).
    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    // Types text into a field as the user does: click into it, replace what it holds.
    void typeInto(QQuickItem *field, const QString &text)
    {
        QVERIFY(field);
        click(field);
        WAIT_VERIFY(field->hasActiveFocus(), 20000);
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Backspace);
        typeText(text);
        WAIT_COMPARE(field->property("text").toString(), text, 20000);
    }

    // The password step through the popup: a wrong code is refused and asked for again, the
    // right one admits.
    void passPasswordStep()
    {
        WAIT_VERIFY(popupOpened("passwordPopup"), patience);
        // The two never show together.
        WAIT_VERIFY(!popupVisible("connectingPopup"), 20000);
        // Asked for the first time, the popup blames nobody.
        QVERIFY(!item("passwordRefusedText")->isVisible());
        QSignalSpy required(m_manager->passwordValidation(), &OCC::PasswordValidation::passwordRequired);
        typeInto(item("passwordField"), QStringLiteral("111111"));
        if (QTest::currentTestFailed())
            return;
        click(item("passwordConnectButton"));
        WAIT_VERIFY(required.count() >= 1, patience);
        WAIT_VERIFY(popupOpened("passwordPopup"), patience);
        QVERIFY(!connected());
        // Refused: the popup says so, and the code is gone from the field.
        QCOMPARE(item("passwordField")->property("text").toString(), QString());
        QVERIFY(item("passwordRefusedText")->isVisible());
        QCOMPARE(item("passwordRefusedText")->property("text").toString(),
                 QStringLiteral("The password was not accepted. Please try again."));

        typeInto(item("passwordField"), hubPassword);
        QTest::keyClick(window(), Qt::Key_Return);
    }

    void connectThroughField(const QString &info)
    {
        typeInto(item("connectField"), info);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *button = item("connectButton");
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        click(button);
    }

    // Through the field until `reached` holds: when the attempt fails, the failure popup is closed
    // and the hub asked for again, as the popup asks.
    template <typename Reached>
    TryingAgain::Outcome connectThroughFieldUntil(const QString &info, Reached reached)
    {
        return TryingAgain::connectThroughTheScreens(
            window(), object("failedPopup"), [&] { connectThroughField(info); }, reached, patience);
    }

    void writeHistory(const QJsonArray &entries)
    {
        const QString path = RecentConnectionsController::historyFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(entries).toJson());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TransportTest::inTestNetwork() || !BrokerTest::available())
            QSKIP("needs the test network and broker of scripts/test.sh");
        m_log = BrokerTest::attachLogAndConfigure();
        registerQmlTypes();
        registerResources();
        m_manager = OrbicasterClientManager::instance();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        m_warnings->take();
        writeHistory({});
    }

    void cleanup()
    {
        // What the session and the picker said, for a failure's reader.
        if (QTest::currentTestFailed()) {
            const QStringList lines = m_log->lines();
            for (const QString &line : lines.mid(qMax(0, int(lines.size()) - 80)))
                qInfo().noquote() << line;
        }
        m_root.reset();
        m_engine.reset();
        m_manager->disconnectConnection();
        m_manager->passwordValidation()->setPassword(QString());
        BrokerTest::settle();
        const QStringList seen = m_warnings->takeWithoutMediaLines();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    void connectButtonEnablement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        // Enabled, but no hub can have it: refused at once, with a word under the field.
        QTest::addColumn<QString>("refusal");

        QTest::newRow("address of 7 with a dot") << "1.2.3.4" << true << "";
        // A dotted text that is no address is told so even where CONNECT stays grey.
        QTest::newRow("5 with a dot") << "1.2.3" << false << "1.2.3 is not a valid address.";
        QTest::newRow("3 with a dot") << "1.2" << false << "1.2 is not a valid address.";
        QTest::newRow("8 letters, a key") << "abcdefgh" << true << "";
        QTest::newRow("9 with a dash, a key") << "ABCD-EFGH" << true << "";
        QTest::newRow("10 letters") << "abcdefghij" << false << "";
        QTest::newRow("6 letters, an address code") << "abcdef" << true << "";
        QTest::newRow("7 with a dash, an address code") << "abc-def" << true << "";
        QTest::newRow("5 letters") << "abcde" << false << "";
        QTest::newRow("6 with a digit") << "abcde1" << false << "";
        QTest::newRow("7 letters") << "abcdefg" << false << "";
        QTest::newRow("7 with a dash and a digit") << "ab1-def" << false << "";
        QTest::newRow("key of letters outside the alphabet") << "IOIO-IOIO" << true
                                                            << "IOIO-IOIO is not a valid Orbicaster Key.";
        QTest::newRow("key with digits") << "hubkey12" << true << "hubkey12 is not a valid Orbicaster Key.";
        QTest::newRow("address code with an o") << "xbs-hco" << true << "xbs-hco is not a valid Orbicaster Key.";
        QTest::newRow("three parts with dots") << "192.168.1" << true << "192.168.1 is not a valid address.";
        QTest::newRow("dotted letters") << "a.b.c.d" << true << "a.b.c.d is not a valid address.";
        QTest::newRow("number above 255") << "10.231.0.300" << true << "10.231.0.300 is not a valid address.";
        QTest::newRow("host name") << "hub.example.org" << true << "hub.example.org is not a valid address.";
    }

    // CONNECT follows what is typed; Return in the field connects only when CONNECT would, and
    // only with what can name a hub; what cannot is said at once, any dotted text included.
    void connectButtonEnablement()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, refusal);
        QVERIFY(showScene(loginScene, true));
        QObject *field = object("connectFieldBox");
        QVERIFY(field);
        QSignalSpy submitted(field, SIGNAL(connectDeviceWithInfo(QString)));

        typeInto(item("connectField"), text);
        QCOMPARE(item("connectButton")->isEnabled(), enabled);
        QTest::keyClick(window(), Qt::Key_Return);
        const bool tried = enabled && refusal.isEmpty();
        QCOMPARE(submitted.count(), tried ? 1 : 0);
        if (tried)
            QCOMPARE(submitted.first().first().toString(), text);
        QQuickItem *said = item("connectFieldRefusal");
        QVERIFY(said);
        QCOMPARE(said->property("text").toString(), refusal);
        QCOMPARE(said->isVisible(), !refusal.isEmpty());
        QCOMPARE(said->property("textFormat").toInt(), int(Qt::PlainText));
        if (refusal.isEmpty())
            return;
        // The same through the button; the word goes as soon as the text changes.
        click(item("connectButton"));
        QCOMPARE(submitted.count(), 0);
        QTest::keyClick(window(), Qt::Key_Backspace);
        QCOMPARE(said->property("text").toString(), QString());
        QVERIFY(!said->isVisible());
    }

    // A hub connected to before is taken under the key it had, whatever its letters; the field's
    // placeholder shows while the field is empty, with the keyboard in it too.
    void recentKeyIsTakenAndPlaceholderShows()
    {
        writeHistory({QJsonObject {{QStringLiteral("key"), QStringLiteral("oldhub42")},
                                   {QStringLiteral("ip"), QStringLiteral("10.231.0.254")},
                                   {QStringLiteral("macAddress"), QStringLiteral("AA:BB:CC:DD:EE:FF")},
                                   {QStringLiteral("name"), QStringLiteral("Old hub")}}});
        QVERIFY(showScene(loginScene, true));
        QObject *field = object("connectFieldBox");
        QVERIFY(field);
        QQuickItem *placeholder = nullptr;
        for (QQuickItem *candidate : itemsUnder(item("connectField"))) {
            if (candidate->objectName() == QLatin1String("placeholder"))
                placeholder = candidate;
        }
        QVERIFY(placeholder);
        click(item("connectField"));
        WAIT_VERIFY(item("connectField")->hasActiveFocus(), 20000);
        QVERIFY(placeholder->isVisible());
        QCOMPARE(placeholder->property("text").toString(), QStringLiteral("Enter Orbicaster Key"));

        QSignalSpy submitted(field, SIGNAL(connectDeviceWithInfo(QString)));
        typeInto(item("connectField"), QStringLiteral("OLDH-UB42"));
        QVERIFY(!placeholder->isVisible());
        QTest::keyClick(window(), Qt::Key_Return);
        QCOMPARE(submitted.count(), 1);
        QCOMPARE(item("connectFieldRefusal")->property("text").toString(), QString());
    }

    void session_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("hub address") << "address";
        QTest::newRow("hub key") << "key";
        QTest::newRow("address code") << "code";
    }

    // Connecting through the connect field: the connecting popup shows while the picker works,
    // gives way to the password popup, and the session comes up after a refused and an accepted
    // code; the four steps then show green.
    void session()
    {
        QFETCH(QString, route);
        HubProcess hub({QStringLiteral("--password"), hubPassword});
        QVERIFY(hub.waitForReady());
        QVERIFY(showScene(hostScene, true));

        const QString info = route == QLatin1String("key")       ? hub.key()
                             : route == QLatin1String("address") ? HubProcess::address()
                                                                  : addressCode(HubProcess::address());
        const TryingAgain::Outcome tried = connectThroughFieldUntil(info, [this] { return popupOpened("passwordPopup"); });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(tried.succeeded, "the hub did not ask for its password");
        passPasswordStep();
        if (QTest::currentTestFailed())
            return;
        WAIT_VERIFY(connected(), patience);
        // The initial screen went away with the session up, and took the typed text with it.
        QVERIFY(!item("login")->isVisible());
        QCOMPARE(item("connectField")->property("text").toString(), QString());
        // The popups fold away in a few frames, many of them on a loaded machine.
        WAIT_VERIFY(!popupVisible("connectingPopup") && !popupVisible("passwordPopup"), 20000);
        QVERIFY(!popupVisible("failedPopup"));
        // One failure popup for each attempt that failed, none for the one that worked.
        QCOMPARE(m_root->property("failures").toInt(), tried.failures);
        for (const char *circle : {"messengerStatusCircle", "passwordStatusCircle", "peerConnectionStatusCircle",
                                   "featuresStatusCircle"})
            QCOMPARE(item(circle)->property("color").value<QColor>(), QColor("green"));
    }

    // The network monitor names the hub's product once the features are known.
    void networkMonitorNamesHub()
    {
        HubProcess hub {QStringList()};
        QVERIFY(hub.waitForReady());
        m_manager->connectUsingInfo(hub.key());
        WAIT_VERIFY(connected(), patience);
        const QString product = m_manager->supportedFeatures()->productName();
        QVERIFY(!product.isEmpty());

        QSignalSpy messages(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        m_manager->connectionError(QStringLiteral("probe"));
        QCOMPARE(messages.count(), 1);
        const QString text = messages.first().first().toString();
        QVERIFY2(text.contains(QStringLiteral("communication with the %1.").arg(product)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("(Service Error: probe)")));
    }

    void failureOpensFailurePopupOnce_data()
    {
        QTest::addColumn<QString>("info");
        // Ours, in the test network, and nobody there.
        QTest::newRow("address nobody answers") << "10.231.0.254";
        // The relay first, then the direct route: the picker walks through its states.
        QTest::newRow("key nobody holds") << "qqqq-qqqq";
    }

    // A picker that finds no hub: the connecting popup stays open while the picker tries, then
    // closes, and the failure popup opens, once.
    void failureOpensFailurePopupOnce()
    {
        QFETCH(QString, info);
        QVERIFY(showScene(hostScene, true));
        connectThroughField(info);
        WAIT_VERIFY(popupOpened("connectingPopup"), patience);
        WAIT_VERIFY(popupOpened("failedPopup"), patience);
        WAIT_VERIFY(!popupVisible("connectingPopup"), 20000);
        // Long enough for the popup's delay to have run again after the picker went idle.
        QTest::qWait(500);
        QCOMPARE(m_root->property("connectingShown").toInt(), 1);
        QCOMPARE(m_root->property("failures").toInt(), 1);
        QCOMPARE(item("connectionFailedText")->property("text").toString(),
                 QStringLiteral("The attempted connection has failed. Please try again."));
        click(item("connectionFailedCloseButton"));
        WAIT_VERIFY(!popupVisible("failedPopup"), 20000);
        QCOMPARE(m_root->property("failures").toInt(), 1);
    }

    void endOfSession_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hub's reason, markup shown as typed") << "<b>Room</b> closed at 5" << "<b>Room</b> closed at 5";
        QTest::newRow("no reason") << "" << "The host ended this session.";
    }

    // The hub ends the session: the end-of-session popup tells why, in the hub's words as they
    // are, and the initial screen is back behind it.
    void endOfSession()
    {
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        HubProcess hub {QStringList()};
        QVERIFY(hub.waitForReady());
        QVERIFY(showScene(hostScene, true));
        const TryingAgain::Outcome tried = connectThroughFieldUntil(hub.key(), [this] { return connected(); });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(tried.succeeded, "no session with the hub");

        hub.endSession(TLCommon::clientIdentifier(), reason);
        WAIT_VERIFY(popupOpened("endSessionPopup"), patience);
        QQuickItem *text = item("endSessionText");
        QCOMPARE(text->property("text").toString(), shown);
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        WAIT_VERIFY(item("login")->isVisible(), patience);
        click(item("endSessionCloseButton"));
        WAIT_VERIFY(!popupVisible("endSessionPopup"), 20000);
    }

    // A code typed for a hub comes back when the same hub asks again, and only for that hub.
    void passwordRememberedPerHub()
    {
        QVERIFY(showScene(hostScene, true));
        QObject *popup = object("passwordPopup");
        QQuickItem *field = item("passwordField");
        QVERIFY(popup && field);
        const auto ask = [&](const QString &hubKey) {
            popup->setProperty("worldModeKey", hubKey);
            Q_EMIT m_manager->passwordValidation()->passwordRequired();
            return QTest::qWaitFor([&] { return popupOpened("passwordPopup"); }, 20000);
        };
        const auto cancel = [&] {
            click(item("passwordCancelButton"));
            return QTest::qWaitFor([&] { return !popupVisible("passwordPopup"); }, 20000);
        };

        QVERIFY(ask(QStringLiteral("hubaaaaa")));
        QCOMPARE(field->property("text").toString(), QString());
        typeInto(field, QStringLiteral("1234"));
        QVERIFY(cancel());
        QCOMPARE(field->property("text").toString(), QString());

        QVERIFY(ask(QStringLiteral("hubaaaaa")));
        QCOMPARE(field->property("text").toString(), QStringLiteral("1234"));
        QVERIFY(cancel());

        QVERIFY(ask(QStringLiteral("hubbbbbb")));
        QCOMPARE(field->property("text").toString(), QString());
        // Only digits, at most six.
        typeInto(field, QStringLiteral("99"));
        typeText(QStringLiteral("x12345"));
        WAIT_COMPARE(field->property("text").toString(), QStringLiteral("991234"), 20000);
        QVERIFY(cancel());

        QVERIFY(ask(QStringLiteral("hubaaaaa")));
        QCOMPARE(field->property("text").toString(), QStringLiteral("1234"));
        QVERIFY(cancel());
    }

    // The popup shows only once connecting has held for a moment, and an attempt that fails
    // before it showed is reported once instead of leaving the popup standing.
    void connectingPopupDelay()
    {
        QVERIFY(showScene(connectingScene, false));
        QObject *popup = object("connectingPopup");
        QVERIFY(popup);
        QSignalSpy failed(popup, SIGNAL(failed()));
        QSignalSpy opened(popup, SIGNAL(opened()));

        // A flicker shows nothing.
        popup->setProperty("connecting", true);
        popup->setProperty("connecting", false);
        QTest::qWait(400);
        QCOMPARE(opened.count(), 0);

        popup->setProperty("currentState", 4);
        popup->setProperty("connecting", true);
        WAIT_VERIFY(popupOpened("connectingPopup"), 20000);
        // No session: all four steps show red on the screen.
        for (const char *name : {"messengerStatusCircle", "passwordStatusCircle", "peerConnectionStatusCircle",
                                 "featuresStatusCircle"}) {
            const QPoint centre = centreOf(item(name));
            WAIT_VERIFY(closeTo(window()->grabWindow().pixelColor(centre), Qt::red), 20000);
        }
        popup->setProperty("currentState", 1);
        WAIT_VERIFY(!popupVisible("connectingPopup"), 20000);
        QCOMPARE(failed.count(), 1);

        // Failed at once: reported, never left open.
        popup->setProperty("connecting", false);
        popup->setProperty("currentState", 0);
        QTest::qWait(400);
        popup->setProperty("currentState", 1);
        popup->setProperty("connecting", true);
        WAIT_COMPARE(failed.count(), 2, 20000);
        QTest::qWait(400);
        QVERIFY(!popupVisible("connectingPopup"));
        QCOMPARE(failed.count(), 2);
    }

    // Recent connections: the hub's name as it sent it, one remaining row shown selected with its
    // actions, and choosing a row puts its key in the field.
    void recentConnections()
    {
        writeHistory({QJsonObject {{QStringLiteral("name"), QStringLiteral("<i>Board</i> Room")},
                                   {QStringLiteral("key"), QStringLiteral("abcdefgh")},
                                   {QStringLiteral("ip"), QStringLiteral("10.231.0.9")},
                                   {QStringLiteral("macAddress"), QStringLiteral("m1")}},
                      QJsonObject {{QStringLiteral("name"), QStringLiteral("Lab")},
                                   {QStringLiteral("key"), QStringLiteral("qrstuvwx")},
                                   {QStringLiteral("ip"), QStringLiteral("10.231.0.8")},
                                   {QStringLiteral("macAddress"), QStringLiteral("m2")}}});
        QVERIFY(showScene(loginScene, true));
        auto *list = item("recentConnectionsList");
        QVERIFY(list);
        WAIT_COMPARE(list->property("count").toInt(), 2, 20000);
        WAIT_VERIFY(rowFor(list, QStringLiteral("abcdefgh")), 20000);

        QQuickItem *name = nullptr;
        for (QQuickItem *candidate : itemsUnder(rowFor(list, QStringLiteral("abcdefgh")))) {
            if (candidate->objectName() == QLatin1String("hubName"))
                name = candidate;
        }
        QVERIFY(name);
        QCOMPARE(name->property("text").toString(), QStringLiteral("<i>Board</i> Room"));
        QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(!rowFor(list, QStringLiteral("abcdefgh"))->property("selected").toBool());

        typeInto(item("connectField"), QStringLiteral("lab"));
        WAIT_COMPARE(list->property("count").toInt(), 1, 20000);
        WAIT_VERIFY(rowFor(list, QStringLiteral("qrstuvwx")), 20000);
        WAIT_VERIFY(rowFor(list, QStringLiteral("qrstuvwx"))->property("selected").toBool(), 20000);

        // Share asks to connect to the row's hub and to share once connected; remove forgets it.
        QObject *login = object("login");
        QSignalSpy connectRequests(login, SIGNAL(connectDevice(QString, QString)));
        QQuickItem *lab = rowFor(list, QStringLiteral("qrstuvwx"));
        const auto button = [&](const char *name) -> QQuickItem * {
            for (QQuickItem *candidate : itemsUnder(lab)) {
                if (candidate->objectName() == QLatin1String(name))
                    return candidate;
            }
            return nullptr;
        };
        // Hovering "Share" tells what it would cast: without a default source a tip says to pick
        // one; with one, the tip shows that source live.
        QQuickItem *share = button("rowShareButton");
        const auto tip = [share](const char *name) { return share->findChild<QObject *>(QLatin1String(name)); };
        const QPoint onShare = share->mapToScene(QPointF(share->width() / 2, share->height() / 2)).toPoint();
        const QPoint away = lab->mapToScene(QPointF(20, lab->height() / 2)).toPoint();
        QTest::mouseMove(window(), onShare);
        WAIT_VERIFY(tip("shareTextTip")->property("visible").toBool(), 20000);
        QVERIFY(!tip("shareDefaultPreviewTip")->property("visible").toBool());
        QTest::mouseMove(window(), away);
        WAIT_VERIFY(!tip("shareTextTip")->property("visible").toBool(), 20000);
        {
            FeedSharingManager sources;
            sources.refresh();
            // Nothing chosen yet: the one shared last is the first screen.
            sources.setDefaultCaptureInfo(sources.lastCaptureInfo());
        }
        QTest::mouseMove(window(), onShare);
        WAIT_VERIFY(tip("shareDefaultPreviewTip")->property("visible").toBool(), 20000);
        QVERIFY(!tip("shareTextTip")->property("visible").toBool());
        auto *feed = tip("shareDefaultPreviewTip")->findChild<QQuickItem *>(QStringLiteral("hoverTipFeed"));
        QVERIFY(feed);
        WAIT_VERIFY(feed->property("liveFeed").toBool(), 20000);
        QTest::mouseMove(window(), away);
        WAIT_VERIFY(!tip("shareDefaultPreviewTip")->property("visible").toBool(), 20000);
        ApplicationSettingsManager::instance()->remove(FeedSharingManager::defaultSettingKey);

        click(share);
        WAIT_COMPARE(connectRequests.count(), 1, 20000);
        QCOMPARE(connectRequests.first(), QVariantList({QStringLiteral("qrstuvwx"), QStringLiteral("10.231.0.8")}));
        QVERIFY(login->property("shareOnConnect").toBool());
        click(button("rowRemoveButton"));
        WAIT_COMPARE(list->property("count").toInt(), 0, 20000);

        typeInto(item("connectField"), QString());
        WAIT_COMPARE(list->property("count").toInt(), 1, 20000);
        WAIT_VERIFY(rowFor(list, QStringLiteral("abcdefgh")), 20000);
        QQuickItem *first = rowFor(list, QStringLiteral("abcdefgh"));
        // Release on the row's left part, away from its buttons.
        const QPoint onRow = first->mapToScene(QPointF(20, first->height() / 2)).toPoint();
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, onRow);
        WAIT_COMPARE(item("connectField")->property("text").toString(), QStringLiteral("ABCDEFGH"), 20000);
    }

    // The field's clear button; the meetings tab: no meetings, an invitation to register that
    // reaches the host, and the field emptied.
    void meetingsTab()
    {
        QVERIFY(showScene(loginScene, true));
        // The clear button empties the field and leaves the focus in it.
        typeInto(item("connectField"), QStringLiteral("abc"));
        click(item("connectFieldClearButton"));
        WAIT_COMPARE(item("connectField")->property("text").toString(), QString(), 20000);
        QVERIFY(item("connectField")->hasActiveFocus());

        typeInto(item("connectField"), QStringLiteral("abc"));
        QSignalSpy registration(object("login"), SIGNAL(sendForwardRegistrationSelected()));
        QVERIFY(!item("registrationOverlay")->isVisible());
        click(item("meetingsTab"));
        WAIT_VERIFY(item("registrationOverlay")->isVisible(), 20000);
        QCOMPARE(item("connectField")->property("text").toString(), QString());
        QCOMPARE(item("meetingsList")->property("count").toInt(), 0);
        click(item("registerButton"));
        WAIT_COMPARE(registration.count(), 1, 20000);
        click(item("recentConnectionsTab"));
        WAIT_VERIFY(!item("registrationOverlay")->isVisible(), 20000);
    }

    // What the screens and the settings read of the scheduling modules, as QML sees it.
    void schedulingModules()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\n"
                          "import Scheduling 1.0\n"
                          "import RegistrationEventManager 1.0\n"
                          "import CloudCanvas 1.0\n"
                          "QtObject {\n"
                          "    property var updates: SchedulingClientController.updatesManager\n"
                          "    property bool registered: RegistrationEventManager.isUserRegistered\n"
                          "    property int meetings: updates.calendarManager.upcomingMeetings.rowCount()\n"
                          "    property bool byEmail: updates.getByEmail()\n"
                          "    property bool byInApp: updates.getByInApp()\n"
                          "    property var made: [Qt.createQmlObject('import Scheduling 1.0; Meeting {}', this),\n"
                          "        Qt.createQmlObject('import Scheduling 1.0; UserRegistration {}', this),\n"
                          "        Qt.createQmlObject('import CloudCanvas 1.0; CloudCanvasSessionManager {}', this)]\n"
                          "    function prefer(email, value) { updates.updatePreference(email, value);\n"
                          "        return [updates.getByEmail(), updates.getByInApp()]; }\n"
                          "    function register(email) { SchedulingClientController.addUser(email);\n"
                          "        return [updates.getByEmail(), updates.getByInApp()]; }\n"
                          "    function unregister(email) { updates.registrationManager.removeUser(email) }\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("registered").toBool(), false);
        QCOMPARE(root->property("meetings").toInt(), 0);
        // No address registered: no preference to show or keep.
        QCOMPARE(root->property("byEmail").toBool(), false);
        QCOMPARE(root->property("byInApp").toBool(), false);
        QCOMPARE(root->property("made").toList().size(), 3);
        QVariant kept;
        QMetaObject::invokeMethod(root.get(), "prefer", Q_RETURN_ARG(QVariant, kept), Q_ARG(QVariant, true),
                                  Q_ARG(QVariant, false));
        QCOMPARE(kept.toList(), QVariantList({false, false}));
        // A new address has both on; a switch then changes one.
        const QString email = QStringLiteral("screens@example.org");
        QMetaObject::invokeMethod(root.get(), "register", Q_RETURN_ARG(QVariant, kept), Q_ARG(QVariant, email));
        QCOMPARE(kept.toList(), QVariantList({true, true}));
        QMetaObject::invokeMethod(root.get(), "prefer", Q_RETURN_ARG(QVariant, kept), Q_ARG(QVariant, true),
                                  Q_ARG(QVariant, false));
        QCOMPARE(kept.toList(), QVariantList({false, true}));
        QMetaObject::invokeMethod(root.get(), "unregister", Q_ARG(QVariant, email));
    }
};

ORBICASTER_TEST_MAIN(tst_ConnectionScreens, QGuiApplication)

#include "tst_connectionscreens.moc"
