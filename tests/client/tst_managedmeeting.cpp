// The hub's managed meeting in the program's own meeting window: the header's button opens it,
// the embedded page is a stub meeting page on this machine that reports every call of its join
// function back to the test's server. The page must get exactly the values it was given, quotes
// and backslashes included; hiding the window must not join again; a page without the join
// function is a failed join; and a hub address that is not https is refused. Any QML warning
// that a test does not expect fails it.

#include "ApplicationSettingsManager.h"
#include "FakeHttpServer.h"
#include "ManagedVC.h"
#include "ModifiedSVGImageProvider.h"
#include "OrbicasterClientManager.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "QuickItems.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace {

constexpr int pagePatience = 60000;
const QString joinPrefix = QStringLiteral("https://meet.q7n.example/j/");

// Reports each call of document.joinMeeting, with its arguments as JSON, to /joined.
const QByteArray meetingPage = R"(<!DOCTYPE html>
<html><head><title>meeting</title><script>
document.joinMeeting = function () {
    var request = new XMLHttpRequest();
    request.open("POST", "/joined");
    request.setRequestHeader("Content-Type", "application/json");
    request.send(JSON.stringify(Array.prototype.slice.call(arguments)));
    return "joined " + arguments[3];
};
// Opened with "?share", the page asks twice for the screen and reports each outcome to /shared.
function report(path, value) {
    var request = new XMLHttpRequest();
    request.open("POST", path);
    request.setRequestHeader("Content-Type", "application/json");
    request.send(JSON.stringify(value));
}
function shareScreen(again) {
    navigator.mediaDevices.getDisplayMedia({ video: true }).then(function (stream) {
        var settings = stream.getVideoTracks()[0].getSettings();
        report("/shared", { width: settings.width, height: settings.height, frameRate: settings.frameRate });
        stream.getTracks().forEach(function (track) { track.stop(); });
    }, function (error) {
        report("/shared", { error: error.name });
        if (again)
            shareScreen(false);
    });
}
if (location.search === "?share")
    shareScreen(true);
</script></head><body style="background: #203040; color: white">stub meeting page</body></html>
)";

const QByteArray pageWithoutJoin = R"(<!DOCTYPE html>
<html><head><title>no meeting</title></head><body>a page without a join function</body></html>
)";

void setSetting(const QString &key, const QVariant &value)
{
    ApplicationSettingsManager::instance()->setValue(key, value);
}

}

class TestManagedMeeting : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    std::unique_ptr<FakeHttpServer> m_server;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_button = nullptr;
    QString m_shots;

    // The join calls the page reported, each one's arguments.
    QList<QJsonArray> joins() const
    {
        QList<QJsonArray> found;
        for (const FakeHttpServer::Request &request : m_server->requests()) {
            if (request.target == "/joined")
                found.append(QJsonDocument::fromJson(request.body).array());
        }
        return found;
    }

    // The hub offers a meeting; the program uses its own window for it.
    void offer(const QString &type, const QString &url)
    {
        OCC::ManagedVC *managed = OrbicasterClientManager::instance()->managedVC();
        managed->setManagedVCType(type);
        managed->setManagedVCUrl(url);
        managed->setVcModeActive(true);
    }

    // A window with the header's button, the stub page served with the given content.
    void makeButton(const QByteArray &page)
    {
        m_root.reset();
        m_engine.reset();
        m_server = std::make_unique<FakeHttpServer>();
        m_server->setDefaultResponse({200, page, "text/html; charset=utf-8"});
        QVERIFY(m_server->listen());
        setSetting(QStringLiteral("zoomAppUrl"), m_server->url().toString());

        m_engine = std::make_unique<QQmlEngine>();
        registerModifiedSVGImageProvider(m_engine.get());
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(R"(
            import QtQuick 2.15
            import QtQuick.Window 2.15
            import orbicasterbase 1.0
            Window {
                width: 320
                height: 120
                visible: true
                property var opened: []
                ManagedVCButton {
                    objectName: "managedVCButton"
                    anchors.centerIn: parent
                    openExternally: function(url) { opened.push(url); return true }
                }
            }
        )",
                          QUrl(QStringLiteral("qrc:/managedmeeting-test.qml")));
        m_root.reset(component.create());
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_button = m_root->findChild<QQuickItem *>(QStringLiteral("managedVCButton"));
        QVERIFY(m_button);
    }

    void clickButton()
    {
        QTRY_VERIFY(m_button->isVisible());
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          m_button->mapToScene(QPointF(m_button->width() / 2, m_button->height() / 2)).toPoint());
    }

    QQuickWindow *meetingWindow() const
    {
        return qobject_cast<QQuickWindow *>(m_button->property("meetingWindow").value<QObject *>());
    }

    QObject *page() const
    {
        QQuickWindow *window = meetingWindow();
        return window ? window->property("page").value<QObject *>() : nullptr;
    }

    QQuickItem *joinForm() const
    {
        QObject *app = page();
        return app ? app->property("zoomMeetingContainerAlias").value<QQuickItem *>() : nullptr;
    }

    // The meeting window shown from the button, its page loaded.
    void openMeetingWindow()
    {
        clickButton();
        QTRY_VERIFY(meetingWindow());
        QVERIFY(QTest::qWaitForWindowExposed(meetingWindow()));
        QVERIFY(page());
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("pageLoaded").toBool(), pagePatience);
    }

    void shoot(QQuickWindow *window, const char *name)
    {
        QVERIFY(window->grabWindow().save(m_shots + QLatin1Char('/') + QLatin1String(name)));
    }

    void checkNoWarnings()
    {
        const QStringList seen = m_warnings->take();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs a display (scripts/test.sh)");
        registerQmlTypes();
        registerResources();
        m_warnings = std::make_unique<QmlWarningCapture>();
        m_shots = QuickItems::screenshotFolder();
        setSetting(QStringLiteral("preferZoomWebAppOverExternal"), true);
    }

    void cleanup()
    {
        m_root.reset();
        m_engine.reset();
        m_server.reset();
        m_warnings->take();
    }

    void joinArgumentsArriveExactly_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("meetingId");
        QTest::addColumn<QString>("password");

        QTest::newRow("the defaults") << QString() << QString() << QString() << "7312046" << QString();
        QTest::newRow("quotes and backslashes")
            << "k\"e\\y" << "se'c\\\"ret" << "Ann \"The\" O'Neil \\ 2"
            << "12\"3\\'); document.title = 'x'; //" << "p\\\"w'";
        QTest::newRow("script ends and line breaks")
            << "</script><script>" << "a\nb" << "line\u2028break\u2029" << "\" + alert(1) + \"" << "\\u0041";
    }

    // The page's join function gets the key, secret, name, meeting id, password and role as
    // they are, whatever they hold: the meeting id comes from the hub's link, the rest from the
    // settings. Starting the instant meeting sends its own id and the start role.
    void joinArgumentsArriveExactly()
    {
        QFETCH(QString, key);
        QFETCH(QString, secret);
        QFETCH(QString, name);
        QFETCH(QString, meetingId);
        QFETCH(QString, password);
        // The settings' defaults stand where a row leaves a value out.
        const auto set = [](const char *setting, const QString &value) {
            if (value.isNull())
                ApplicationSettingsManager::instance()->remove(QLatin1String(setting));
            else
                setSetting(QLatin1String(setting), value);
        };
        set("zoomAPIKey", key);
        set("zoomAPISecret", secret);
        set("displayName", name);
        set("zoomDefaultMeetingPassword", password);
        ApplicationSettingsManager::instance()->remove(QStringLiteral("zoomInstantMeetingID"));
        const QString usedKey = key.isNull() ? QStringLiteral("Tm4Rq9wLpZ-x2YbKf7GhUe") : key;
        const QString usedSecret = secret.isNull() ? QStringLiteral("Hq7Lw2Pz9Xk4Vb1Nc6Rt3Ys8Ud5Fg0Je2Am7") : secret;
        const QString usedName = name.isNull() ? QStringLiteral("Orbicaster3") : name;

        makeButton(meetingPage);
        offer(QStringLiteral("Zoom"), joinPrefix + meetingId);
        QCOMPARE(m_button->property("buttonText").toString(), QStringLiteral("Join Zoom"));
        openMeetingWindow();

        QTRY_COMPARE_WITH_TIMEOUT(joins().size(), 1, pagePatience);
        QCOMPARE(joins().first(),
                 (QJsonArray {usedKey, usedSecret, usedName, meetingId, QString(), 0}));
        QTRY_VERIFY(page()->property("isMeetingActive").toBool());
        QCOMPARE(page()->property("activeMeetingURL").toString(), joinPrefix + meetingId);
        QVERIFY(!joinForm()->isVisible());

        QVERIFY(QMetaObject::invokeMethod(page(), "startMeeting"));
        QTRY_COMPARE_WITH_TIMEOUT(joins().size(), 2, pagePatience);
        QCOMPARE(joins().last(), (QJsonArray {usedKey, usedSecret, usedName, QStringLiteral("2870493582"),
                                              password.isNull() ? QString() : password, 1}));
        QTRY_COMPARE(page()->property("activeMeetingURL").toString(), joinPrefix + QStringLiteral("2870493582"));
        checkNoWarnings();
    }

    // Showing the window joins; hiding it leaves the meeting running and joins nothing, and
    // showing it again for the same meeting does not join it twice.
    void hidingDoesNotJoinAgain()
    {
        makeButton(meetingPage);
        offer(QStringLiteral("Zoom Meetings"), joinPrefix + QStringLiteral("4455"));
        openMeetingWindow();
        QTRY_COMPARE_WITH_TIMEOUT(joins().size(), 1, pagePatience);
        QTRY_VERIFY(page()->property("isMeetingActive").toBool());
        shoot(meetingWindow(), "managed-meeting.png");

        meetingWindow()->hide();
        QTRY_VERIFY(!meetingWindow()->isVisible());
        QTest::qWait(1500);
        QCOMPARE(joins().size(), 1);
        QVERIFY(page()->property("isMeetingActive").toBool());

        clickButton();
        QTRY_VERIFY(meetingWindow()->isVisible());
        QTest::qWait(1500);
        QCOMPARE(joins().size(), 1);

        // A new meeting from the hub is joined at the next showing.
        meetingWindow()->hide();
        offer(QStringLiteral("Zoom Meetings"), joinPrefix + QStringLiteral("6677"));
        clickButton();
        QTRY_COMPARE_WITH_TIMEOUT(joins().size(), 2, pagePatience);
        QCOMPARE(joins().last().at(3).toString(), QStringLiteral("6677"));
        checkNoWarnings();
    }

    // A page without the join function is a failed join: the form stays, no meeting is
    // active, and the log says why.
    void pageWithoutJoinFunctionFails()
    {
        makeButton(pageWithoutJoin);
        offer(QStringLiteral("Zoom"), joinPrefix + QStringLiteral("9001"));
        openMeetingWindow();
        QTRY_VERIFY_WITH_TIMEOUT(m_warnings->lines().join(QLatin1Char('\n')).contains(QStringLiteral("joining the meeting failed")),
                                 pagePatience);
        QVERIFY(!page()->property("isMeetingActive").toBool());
        QCOMPARE(page()->property("activeMeetingURL").toString(), QString());
        QVERIFY(joinForm()->isVisible());
        QCOMPARE(joinForm()->findChild<QObject *>(QStringLiteral("bodyInput"))->property("text").toString(),
                 QStringLiteral("9001"));
        shoot(meetingWindow(), "managed-meeting-join-form.png");
        const QStringList warnings = m_warnings->take();
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(QStringLiteral("the page has no join function")));
    }

    void permissionsOnlyForTheMeetingPage_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("own");

        QTest::newRow("the page's origin") << "http://127.0.0.1:%1" << true;
        QTest::newRow("with a path") << "http://127.0.0.1:%1/room?x=1" << true;
        QTest::newRow("upper case") << "HTTP://127.0.0.1:%1" << true;
        QTest::newRow("other port") << "http://127.0.0.1:1" << false;
        QTest::newRow("https on the same host") << "https://127.0.0.1:%1" << false;
        QTest::newRow("other host") << "http://10.231.0.2:%1" << false;
        QTest::newRow("a longer host") << "http://127.0.0.1:%1.evil.example" << false;
        QTest::newRow("user part before another host") << "http://127.0.0.1:%1@evil.example" << false;
        QTest::newRow("not an address") << "" << false;
    }

    // Camera, microphone and screen go only to the meeting page's own origin.
    void permissionsOnlyForTheMeetingPage()
    {
        QFETCH(QString, origin);
        QFETCH(bool, own);
        if (!m_server || !page()) {
            makeButton(meetingPage);
            offer(QStringLiteral("Zoom"), joinPrefix + QStringLiteral("1"));
            openMeetingWindow();
        }
        QVariant answer;
        QVERIFY(QMetaObject::invokeMethod(page(), "isMeetingPageOrigin", Q_RETURN_ARG(QVariant, answer),
                                          Q_ARG(QVariant, origin.contains(QLatin1String("%1"))
                                                              ? origin.arg(m_server->port())
                                                              : origin)));
        QCOMPARE(answer.toBool(), own);
    }

    // The page's request for the screen goes through the injected capture and waits for the
    // user: refused, the page hears so; agreed, it gets the screen, capped at 1920 x 1080 and
    // 30 frames a second.
    void screenSharingAsksTheUser()
    {
        makeButton(meetingPage);
        setSetting(QStringLiteral("zoomAppUrl"), m_server->url(QStringLiteral("/?share")).toString());
        offer(QStringLiteral("Zoom"), joinPrefix + QStringLiteral("31"));
        clickButton();
        QTRY_VERIFY(meetingWindow());
        QVERIFY(QTest::qWaitForWindowExposed(meetingWindow()));
        QObject *question = page()->property("screenShareQuestion").value<QObject *>();
        QVERIFY(question);
        const auto shared = [this] {
            QList<QJsonObject> found;
            for (const FakeHttpServer::Request &request : m_server->requests()) {
                if (request.target == "/shared")
                    found.append(request.jsonBody());
            }
            return found;
        };
        const auto answer = [&](const char *button) {
            QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), pagePatience);
            if (qstrcmp(button, "allowScreenShareButton") == 0)
                shoot(meetingWindow(), "managed-meeting-share-question.png");
            auto *item = page()->findChild<QQuickItem *>(QLatin1String(button));
            QVERIFY(item);
            QTRY_VERIFY(item->isVisible() && item->width() > 0);
            QTest::mouseClick(meetingWindow(), Qt::LeftButton, Qt::NoModifier,
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            QTRY_VERIFY(!question->property("visible").toBool());
        };
        answer("refuseScreenShareButton");
        QTRY_COMPARE_WITH_TIMEOUT(shared().size(), 1, pagePatience);
        QCOMPARE(shared().first().value(QStringLiteral("error")).toString(), QStringLiteral("NotAllowedError"));

        answer("allowScreenShareButton");
        QTRY_COMPARE_WITH_TIMEOUT(shared().size(), 2, pagePatience);
        const QJsonObject stream = shared().last();
        QVERIFY2(!stream.contains(QStringLiteral("error")), qPrintable(stream.value(QStringLiteral("error")).toString()));
        QVERIFY(stream.value(QStringLiteral("width")).toInt() > 0);
        QVERIFY(stream.value(QStringLiteral("width")).toInt() <= 1920);
        QVERIFY(stream.value(QStringLiteral("height")).toInt() <= 1080);
        QVERIFY(stream.value(QStringLiteral("frameRate")).toDouble() <= 30.0);
        checkNoWarnings();
    }

    void refusesAddressesThatAreNotSecure_data()
    {
        QTest::addColumn<QString>("address");

        QTest::newRow("plain http elsewhere") << "http://meet.q7n.example/j/1";
        QTest::newRow("local file") << "file:///etc/passwd";
        QTest::newRow("script") << "javascript:alert(1)";
    }

    // A hub address that is not https opens no meeting window and loads nothing.
    void refusesAddressesThatAreNotSecure()
    {
        QFETCH(QString, address);
        makeButton(meetingPage);
        offer(QStringLiteral("Zoom"), address);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused to join a meeting address")));
        clickButton();
        QTest::qWait(500);
        QVERIFY(!meetingWindow());
        QVERIFY(m_server->requests().isEmpty());
    }
};

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    TestEnvironment::setApplicationIdentity();
    // The web engine's page shares the scene's GL context, and runs without the browser sandbox,
    // which refuses to start as root.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QGuiApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestManagedMeeting tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestEnvironment::exec(&tc, argc, argv);
}

#include "tst_managedmeeting.moc"
