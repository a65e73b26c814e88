/*
 * Runs the analytics client against a local fake server and checks what arrives there: form items,
 * headers, order, repeats and what is left out. Before each case init() starts a new server and
 * stores its address in the settings, so a client has to be created after that. Sending a hit puts
 * it in a queue; a post then starts a chain that works through the queue. Most cases start that
 * chain directly through the client's private object instead of waiting for the timer.
 */
#include "ApplicationSettingsManager.h"
#include "FakeHttpServer.h"
#include "GAnalytics.h"
#include "GAnalytics_p.h"
#include "ServiceDefaults.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include <functional>
#include <memory>

// The analytics client against a loopback fake of the collection service.

using HitSender = std::function<void(GAnalytics &)>;
// Lets a QVariant hold the function, which addColumn() and QFETCH need in order to carry it
// through the data table.
Q_DECLARE_METATYPE(HitSender)

namespace {

const QString trackingId = QStringLiteral("UA-test-1");

// The private object is a direct child of the client, so it can be found by type without an
// accessor. It gives the tests the queue, the timer, the clock and postMessage().
GAnalytics::Private *privateOf(GAnalytics &analytics)
{
    return analytics.findChild<GAnalytics::Private *>(QString(), Qt::FindDirectChildrenOnly);
}

// The items of a form body as "name=value" texts, in order.
QStringList itemTexts(const FakeHttpServer::Request &request)
{
    QStringList texts;
    for (const auto &item : request.formItems())
        texts.append(item.first + QLatin1Char('=') + item.second);
    return texts;
}

// Gives the event category of each request in order of arrival. The cases name their events by
// category, so this one list shows order, repeats and gaps.
QStringList ecValues(const QList<FakeHttpServer::Request> &requests)
{
    QStringList values;
    for (const auto &request : requests)
        values.append(request.formValue(QStringLiteral("ec")));
    return values;
}

void setSetting(const QString &key, const QVariant &value)
{
    ApplicationSettingsManager::instance()->setValue(key, value);
}

}

class TestGAnalytics : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> m_server;

private Q_SLOTS:
    // Qt Test calls this before each test function and also before each data row, so every row
    // gets an empty request list.
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        m_server->setDefaultResponse({204, {}});
        setSetting(ServiceDefaults::analyticsAddressKey, m_server->url(QStringLiteral("/collect")).toString());
        // A user id stored by an earlier case would add a "uid" item to later hits and upset the
        // exact item lists. The client id under "gcid" is left alone.
        QSettings().remove(QStringLiteral("guid"));
    }

    void cleanup() { m_server.reset(); }

    // The items column lists what follows the part common to every hit, in the order sent;
    // hitItems() adds that common part in front.
    void hitItems_data()
    {
        QTest::addColumn<HitSender>("send");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("items");

        const QString app = QStringLiteral("an=Orbicaster");
        const QString version = QStringLiteral("av=3.0.27");
        // In a screen view the "cd" item comes before the application name and version. In the
        // other rows those two come first.
        QTest::newRow("screen view") << HitSender([](GAnalytics &a) {
            a.sendScreenView(QStringLiteral("Settings"), {{QStringLiteral("cd2"), QStringLiteral("blue")}});
        }) << "screenview"
                                     << QStringList {QStringLiteral("cd=Settings"), app, version, QStringLiteral("cd2=blue")};
        // Texts that form encoding must carry as they are, and custom values in key order.
        QTest::newRow("event with label, value and custom values")
            << HitSender([](GAnalytics &a) {
                   // The map is written with "z" first, but QVariantMap sorts by key, so "a=7" is
                   // expected before "z=last". The number 7 travels as text.
                   a.sendEvent(QStringLiteral("Cat"), QStringLiteral("Act"), QStringLiteral("C++ & 50% = a/b +ü"), 42,
                               {{QStringLiteral("z"), QStringLiteral("last")}, {QStringLiteral("a"), 7}});
               })
            << "event"
            << QStringList {app,
                            version,
                            QStringLiteral("ec=Cat"),
                            QStringLiteral("ea=Act"),
                            QStringLiteral("el=C++ & 50% = a/b +ü"),
                            QStringLiteral("ev=42"),
                            QStringLiteral("a=7"),
                            QStringLiteral("z=last")};
        // Items that were not given are left out altogether; there is no empty "el" or "ev".
        QTest::newRow("event without label or value")
            << HitSender([](GAnalytics &a) { a.sendEvent(QStringLiteral("Session"), QStringLiteral("Start")); })
            << "event" << QStringList {app, version, QStringLiteral("ec=Session"), QStringLiteral("ea=Start")};
        // Zero is a real value and must be sent as "ev=0", so the client has to tell it from a
        // value that was not given. The empty label is still left out.
        QTest::newRow("event with value zero")
            << HitSender([](GAnalytics &a) { a.sendEvent(QStringLiteral("c"), QStringLiteral("a"), QString(), 0); })
            << "event" << QStringList {app, version, QStringLiteral("ec=c"), QStringLiteral("ea=a"), QStringLiteral("ev=0")};
        // Without a second argument an exception counts as fatal, hence "exf=1" here and "exf=0"
        // in the next row.
        QTest::newRow("fatal exception")
            << HitSender([](GAnalytics &a) { a.sendException(QStringLiteral("boom")); }) << "exception"
            << QStringList {app, version, QStringLiteral("exd=boom"), QStringLiteral("exf=1")};
        QTest::newRow("exception")
            << HitSender([](GAnalytics &a) { a.sendException(QStringLiteral("oops"), false); }) << "exception"
            << QStringList {app, version, QStringLiteral("exd=oops"), QStringLiteral("exf=0")};
        // Sessions travel as ordinary events of category "Session"; the extra "sc" item marks the
        // start or the end.
        QTest::newRow("session start")
            << HitSender([](GAnalytics &a) { a.startSession(); }) << "event"
            << QStringList {app, version, QStringLiteral("ec=Session"), QStringLiteral("ea=Start"), QStringLiteral("sc=start")};
        QTest::newRow("session end")
            << HitSender([](GAnalytics &a) { a.endSession(); }) << "event"
            << QStringList {app, version, QStringLiteral("ec=Session"), QStringLiteral("ea=End"), QStringLiteral("sc=end")};
    }

    // Compares the whole item list, order included, so an item that is added, lost or moved fails
    // the test.
    void hitItems()
    {
        QFETCH(HitSender, send);
        QFETCH(QString, type);
        QFETCH(QStringList, items);

        GAnalytics analytics(trackingId);
        send(analytics);
        // Starts the post directly, so the test doesn't depend on the send interval.
        privateOf(analytics)->postMessage();
        QTRY_COMPARE(m_server->requests().size(), 1);

        const QSize screen = QGuiApplication::primaryScreen()->size();
        // The values come from the same sources the client is expected to use. A system locale
        // "en_US" gives "ul=en-us", and "vp=" stays empty because no viewport size was set.
        QStringList expected {QStringLiteral("v=1"),
                              QStringLiteral("tid=") + trackingId,
                              QStringLiteral("cid=") + QSettings().value(QStringLiteral("gcid")).toString(),
                              QStringLiteral("t=") + type,
                              QStringLiteral("ul=") + QLocale::system().name().toLower().replace(QLatin1Char('_'), QLatin1Char('-')),
                              QStringLiteral("vp="),
                              QStringLiteral("sr=%1x%2").arg(screen.width()).arg(screen.height())};
        expected += items;
        QStringList sent = itemTexts(m_server->requests().first());
        QVERIFY(!sent.isEmpty());
        // The last item holds the age of the hit, which differs from run to run. It is taken off
        // before the exact comparison, and just its name is checked.
        const QString age = sent.takeLast();
        QCOMPARE(sent, expected);
        QVERIFY2(age.startsWith(QLatin1String("qt=")), qPrintable(age));
    }

    void requestHeaders()
    {
        GAnalytics analytics(trackingId);
        analytics.sendEvent(QStringLiteral("c"), QStringLiteral("a"));
        privateOf(analytics)->postMessage();
        QTRY_COMPARE(m_server->requests().size(), 1);

        const FakeHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/collect"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Compared with the body that really arrived, so it holds whatever the length of the
        // encoded items.
        QCOMPARE(request.header("Content-Length").toInt(), request.body.size());
        const QString agent = QString::fromUtf8(request.header("User-Agent"));
        QVERIFY2(agent.startsWith(QLatin1String("Orbicaster/3.0.27 (")), qPrintable(agent));
        // qVersion() gives the version of the Qt library in use at run time, so the expected text
        // follows the installed library.
        QVERIFY2(agent.endsWith(QStringLiteral(" GAnalytics/1.0 (Qt/%1)").arg(QString::fromLatin1(qVersion()))),
                 qPrintable(agent));
    }

    // The client id is made once and kept; the user id goes out only once set, and is stored.
    void clientAndUserIds()
    {
        // With no id stored, creating the client below has to make a new one.
        QSettings().remove(QStringLiteral("gcid"));
        QString clientId;
        {
            GAnalytics first(trackingId);
            // The id must be in the store as soon as the client exists, before anything is sent.
            // The braces checked next belong to the default text form of QUuid.
            clientId = QSettings().value(QStringLiteral("gcid")).toString();
            QVERIFY2(clientId.startsWith(QLatin1Char('{')) && clientId.endsWith(QLatin1Char('}')), qPrintable(clientId));
            QVERIFY(!QUuid(clientId).isNull());
            QVERIFY(first.userID().isEmpty());
            first.sendEvent(QStringLiteral("anonymous"), QStringLiteral("a"));
            privateOf(first)->postMessage();
            QTRY_COMPARE(m_server->requests().size(), 1);
            QVERIFY(!m_server->requests().at(0).hasFormItem(QStringLiteral("uid")));

            QSignalSpy changed(&first, &GAnalytics::userIDChanged);
            first.setUserID(QStringLiteral("user 7"));
            // Setting the same id again must not emit the signal, so one change is counted for two
            // calls.
            first.setUserID(QStringLiteral("user 7"));
            QCOMPARE(changed.size(), 1);
            QCOMPARE(first.userID(), QStringLiteral("user 7"));
            QCOMPARE(QSettings().value(QStringLiteral("guid")).toString(), QStringLiteral("user 7"));
            // The server sees a request before the client has handled the reply. Waiting here lets
            // the first chain end before the next post is started.
            QTRY_VERIFY(!first.isSending());
            first.sendEvent(QStringLiteral("known"), QStringLiteral("a"));
            privateOf(first)->postMessage();
            QTRY_COMPARE(m_server->requests().size(), 2);
        }
        // A later run takes both from the store.
        GAnalytics later(trackingId);
        QCOMPARE(QSettings().value(QStringLiteral("gcid")).toString(), clientId);
        later.sendEvent(QStringLiteral("later"), QStringLiteral("a"));
        privateOf(later)->postMessage();
        QTRY_COMPARE(m_server->requests().size(), 3);

        // Requests 1 and 2 were sent after the user id was set, by the first client and by the
        // later one; request 0 is the anonymous hit.
        for (int i : {1, 2}) {
            const QStringList items = itemTexts(m_server->requests().at(i));
            // Items 0 and 1 are "v" and "tid", so the three from position 2 show that "uid" sits
            // between "cid" and "t".
            QCOMPARE(items.mid(2, 3),
                     (QStringList {QStringLiteral("cid=") + clientId, QStringLiteral("uid=user 7"), QStringLiteral("t=event")}));
        }
        QCOMPARE(m_server->requests().at(0).formValue(QStringLiteral("cid")), clientId);
    }

    // What the service answers decides whether the hit stays first in the queue and whether the
    // next one follows at once.
    void replyStatus_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection is refused
        QTest::addColumn<bool>("kept");

        QTest::newRow("200") << 200 << false;
        QTest::newRow("204") << 204 << false;
        // A redirect counts as not delivered, like the 5xx answers, so the hit is kept.
        QTest::newRow("302") << 302 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("503") << 503 << true;
        // With a 4xx answer the hit is given up like a delivered one, so it doesn't hold back
        // those behind it.
        QTest::newRow("400 drops the hit") << 400 << false;
        QTest::newRow("404 drops the hit") << 404 << false;
        QTest::newRow("connection refused") << 0 << true;
    }

    // Queues two hits, lets the first meet the status under test, and then checks whether the
    // second followed or the chain stopped. A second post shows that a kept hit goes out again
    // ahead of the other.
    void replyStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, kept);

        GAnalytics analytics(trackingId);
        GAnalytics::Private *d = privateOf(analytics);
        // An interval of one hour keeps the timer from firing during the test, so requests come
        // from the explicit posts alone.
        analytics.setSendInterval(3600 * 1000);
        analytics.sendEvent(QStringLiteral("first"), QStringLiteral("a"));
        analytics.sendEvent(QStringLiteral("second"), QStringLiteral("a"));
        // Only the first request gets this answer. Later ones get the default 204 set in init().
        if (status == 0)
            m_server->refuse();
        else
            m_server->enqueue({status, {}});
        QSignalSpy sending(&analytics, &GAnalytics::isSendingChanged);

        d->postMessage();
        // One change to true and one to false are expected for the whole chain, even when two hits
        // go out. A client that fell idle between hits would give more.
        QTRY_COMPARE(sending.size(), 2);
        QCOMPARE(sending.at(0).at(0).toBool(), true);
        QCOMPARE(sending.at(1).at(0).toBool(), false);
        // The timer must keep running after the chain has ended, whichever way it ended, or kept
        // hits would have no next tick.
        QVERIFY(d->timer.isActive());

        if (!kept) {
            // The next hit followed without waiting for the timer.
            QCOMPARE(ecValues(m_server->requests()), (QStringList {QStringLiteral("first"), QStringLiteral("second")}));
            QVERIFY(d->messageQueue.isEmpty());
            return;
        }
        // The chain stopped: the hit waits, first in the queue, for the next tick.
        QCOMPARE(m_server->requests().size(), status == 0 ? 0 : 1);
        QCOMPARE(d->messageQueue.size(), 2);
        // The server has to accept connections again before the second post, or the hit would be
        // refused once more.
        if (status == 0)
            QVERIFY(m_server->listen());
        d->postMessage();
        QTRY_VERIFY(d->messageQueue.isEmpty());
        // With a 500 the server sees "first" twice, once refused and once accepted, then "second".
        // With a refused connection the first attempt never arrived, so one "first" is dropped
        // from the list.
        QStringList expected {QStringLiteral("first"), QStringLiteral("first"), QStringLiteral("second")};
        if (status == 0)
            expected.removeFirst();
        QCOMPARE(ecValues(m_server->requests()), expected);
    }

    // The timer starts the chain; each post says whether more hits follow on the connection.
    void connectionHeaders()
    {
        GAnalytics analytics(trackingId);
        QSignalSpy intervalChanged(&analytics, &GAnalytics::sendIntervalChanged);
        analytics.setSendInterval(50);
        QCOMPARE(intervalChanged.size(), 1);
        // All three are queued before the event loop runs again, so the timer can't fire in
        // between and the first post already knows that more follow.
        for (const char *category : {"one", "two", "three"})
            analytics.sendEvent(QString::fromLatin1(category), QStringLiteral("a"));

        QTRY_COMPARE(m_server->requests().size(), 3);
        QTRY_VERIFY(!analytics.isSending());
        const auto requests = m_server->requests();
        QCOMPARE(ecValues(requests), (QStringList {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
        QStringList connections;
        for (const auto &request : requests) {
            // Exactly one Connection header per request: a value set by the client must not appear
            // beside another one from the network layer.
            QCOMPARE(request.headerValues("Connection").size(), 1);
            connections.append(QString::fromLatin1(request.header("Connection")));
        }
        // While hits are waiting behind it a post asks to keep the connection. "three" has none
        // behind it and asks to close.
        QCOMPARE(connections,
                 (QStringList {QStringLiteral("keep-alive"), QStringLiteral("keep-alive"), QStringLiteral("close")}));
    }

    // Hits older than four hours on the monotonic clock are dropped without a request, and the
    // ones behind them still go out.
    void fourHourLimit()
    {
        GAnalytics analytics(trackingId);
        GAnalytics::Private *d = privateOf(analytics);
        analytics.setSendInterval(3600 * 1000);
        qint64 now = 5000;
        // Replaces the client's clock with a variable, so four hours pass by adding to a number.
        // This has to happen before the first hit, as its time is taken from the clock.
        d->clock = [&now] { return now; };

        analytics.sendEvent(QStringLiteral("too old"), QStringLiteral("a"));
        now += 1;
        analytics.sendEvent(QStringLiteral("just in time"), QStringLiteral("a"));
        now += GAnalytics::maxHitAge;
        // The first hit is stamped 5000 and the second 5001. The post comes at 14405001, so their
        // ages are 14400001 and 14400000 milliseconds: one over the limit and one exactly on it,
        // which still goes out.
        QCOMPARE(now - 5000, qint64(14400001));

        d->postMessage();
        QTRY_VERIFY(!analytics.isSending() && d->messageQueue.isEmpty());
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().formValue(QStringLiteral("ec")), QStringLiteral("just in time"));
        // "qt" carries the age in milliseconds at the time of posting.
        QCOMPARE(m_server->requests().first().formValue(QStringLiteral("qt")), QStringLiteral("14400000"));
    }

    // Addresses that switch the service off: nothing, blanks, a text without a scheme, and a
    // scheme other than HTTP.
    void serviceOff_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("  ");
        QTest::newRow("no URL") << QStringLiteral("collect");
        QTest::newRow("not HTTP") << QStringLiteral("ftp://127.0.0.1/collect");
    }

    void serviceOff()
    {
        QFETCH(QString, address);
        // Replaces the address stored by init() and must come before the client is created.
        setSetting(ServiceDefaults::analyticsAddressKey, address);
        GAnalytics analytics(trackingId);
        analytics.sendEvent(QStringLiteral("c"), QStringLiteral("a"));
        analytics.sendScreenView(QStringLiteral("s"));
        // With the service off, hits are not even queued, so nothing can pile up over a long run.
        QVERIFY(privateOf(analytics)->messageQueue.isEmpty());
    }

    // Made by QML, the client posts through the engine's network manager.
    void createdByQml()
    {
        qmlRegisterType<GAnalytics>("AnalyticsTest", 1, 0, "GAnalytics");
        // Declared before the object it creates, so the object is destroyed first, while the
        // engine and its network manager still exist.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import AnalyticsTest 1.0
            GAnalytics { trackingID: "UA-qml-1"; sendInterval: 50; viewportSize: "800x600" }
        )",
                          QUrl::fromLocalFile(QStringLiteral("analytics.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *analytics = qobject_cast<GAnalytics *>(object.get());
        QVERIFY(analytics);
        // The QML engine owns this manager; a client created by the engine uses it and doesn't
        // bring its own.
        QCOMPARE(privateOf(*analytics)->network.data(), engine.networkAccessManager());

        analytics->sendScreenView(QStringLiteral("Main"));
        // No post is started by hand here: the 50 millisecond interval set in QML has to send the
        // hit.
        QTRY_COMPARE(m_server->requests().size(), 1);
        const auto request = m_server->requests().first();
        QCOMPARE(request.formValue(QStringLiteral("tid")), QStringLiteral("UA-qml-1"));
        QCOMPARE(request.formValue(QStringLiteral("vp")), QStringLiteral("800x600"));
    }
};

// A QGuiApplication is needed because the expected screen size is read from the primary screen.
ORBICASTER_TEST_MAIN(TestGAnalytics, QGuiApplication)
#include "tst_ganalytics.moc"
