// The cloud canvas lists and requests without a service: canvas maps as entries, the per-address
// lists merged for the panel and filtered by name, which address each request goes to, which
// service answers reach the hub, how long entries live, and the "CloudCanvas" and "Scheduling"
// QML modules in one file. The application's name starts with "test": no client opens a broker
// connection here (the service round trip is tst_cloudcanvasservice).

#include "ApplicationSettingsManager.h"
#include "CanvasAccessEntry.h"
#include "CanvasAccessList.h"
#include "CapturedLog.h"
#include "CloudCanvasClientController.h"
#include "CloudCanvasSessionManager.h"
#include "CloudCanvasUpdatesManager.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "SchedulingClientController.h"
#include "TestEnvironment.h"
#include "UserRegistrationStore.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString ann = QStringLiteral("ann@example.org");
const QString bob = QStringLiteral("bob@example.org");

QVariantMap canvasMap(const QString &id, const QString &name)
{
    return {{QStringLiteral("canvasIdentifier"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("path"), QStringLiteral("/canvases/") + id},
            {QStringLiteral("thumbnailPath"), QStringLiteral("/thumbs/") + id},
            {QStringLiteral("members"), QVariantList {QVariantMap {{QStringLiteral("role"), QStringLiteral("owner")}}}},
            {QStringLiteral("insertedAt"), QStringLiteral("2026-03-04T10:20:30Z")},
            {QStringLiteral("lastUpdated"), QStringLiteral("2026-03-05T11:00:00Z")}};
}

QStringList namesIn(QGenericListModel<CanvasAccessEntry> *model)
{
    QStringList names;
    for (int row = 0; row < model->count(); ++row)
        names.append(model->typedObject(row)->name());
    return names;
}

void registerOnly(const QStringList &emails)
{
    for (const QVariantMap &record : UserRegistrationStore::shared()->records())
        UserRegistrationStore::shared()->remove(record.value(QStringLiteral("email")).toString());
    for (const QString &email : emails)
        UserRegistrationStore::shared()->add({{QStringLiteral("email"), email}});
}

}

class tst_CloudCanvas : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;

    // A service list message for one address, as the updates manager reads it.
    static QVariantMap listMessage(const QString &email, const QVariantList &canvases)
    {
        return {{QStringLiteral("!meta"), QVariantMap {{QStringLiteral("request"), QStringLiteral("server-canvas-list")}}},
                {QStringLiteral("email"), email},
                {QStringLiteral("canvasList"), canvases}};
    }

    static QVariantMap answer(const QString &request, const QVariantMap &payload = {})
    {
        QVariantMap msg = payload;
        msg.insert(QStringLiteral("!meta"), QVariantMap {{QStringLiteral("request"), request},
                                                         {QStringLiteral("identifier"), QStringLiteral("service")}});
        return msg;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("test-cloudcanvas"));
        m_log = CapturedLog::attach();
        registerSchedulingQmlTypes();
    }

    void init()
    {
        registerOnly({ann, bob});
        m_log->clear();
    }

    // A canvas map becomes an entry and back, key for key; what is missing or unreadable is empty.
    void entryReadsAndWritesTheServiceMap()
    {
        const QVariantMap map = canvasMap(QStringLiteral("c-1"), QStringLiteral("Alpha"));
        CanvasAccessEntry entry(map);
        QCOMPARE(entry.uuid(), QStringLiteral("c-1"));
        QCOMPARE(entry.dateCreated(), QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30), Qt::UTC));
        const QVariantMap back = entry.toVariantMap();
        QCOMPARE(back.keys(), map.keys());
        QCOMPARE(back.value(QStringLiteral("members")), map.value(QStringLiteral("members")));
        QVERIFY(!back.contains(QStringLiteral("email")));

        QSignalSpy names(&entry, &CanvasAccessEntry::nameChanged);
        entry.updateFromMap({{QStringLiteral("canvasIdentifier"), QStringLiteral("c-1")},
                             {QStringLiteral("name"), QStringLiteral("Alpha")},
                             {QStringLiteral("insertedAt"), QStringLiteral("last tuesday")}});
        QCOMPARE(names.count(), 0);
        QVERIFY(entry.path().isEmpty());
        QVERIFY(entry.members().isEmpty());
        QVERIFY(!entry.dateCreated().isValid());
    }

    // Elements that are no canvas map are left out, each with one error line; identifiers match
    // exactly.
    void listSkipsWhatIsNoCanvas()
    {
        CanvasAccessList list({canvasMap(QStringLiteral("abc"), QStringLiteral("Alpha")), QVariantMap(),
                               QStringLiteral("text"), canvasMap(QStringLiteral("def"), QStringLiteral("Beta"))});
        QCOMPARE(list.canvases().size(), 2);
        QCOMPARE(m_log->lines().filter(QStringLiteral("trying to convert empty variant map to session")).size(), 2);
        QVERIFY(list.findCanvas(QStringLiteral("def")));
        QVERIFY(!list.findCanvas(QStringLiteral("ABC")));
    }

    // Each address keeps its own latest list; the panel shows them together in the order of the
    // registrations, whichever came last, and a new list of one address leaves the other's.
    void listsAreKeptPerAddressAndMerged()
    {
        CloudCanvasUpdatesManager client;
        CloudCanvasSessionManager *session = client.sessionManager();
        client.handleMessage(listMessage(bob, {canvasMap(QStringLiteral("b1"), QStringLiteral("Beta"))}));
        client.handleMessage(listMessage(ann, {canvasMap(QStringLiteral("a1"), QStringLiteral("Alpha")),
                                               canvasMap(QStringLiteral("a2"), QStringLiteral("alpine"))}));
        QCOMPARE(namesIn(session->canvasModel()), (QStringList {"Alpha", "alpine", "Beta"}));
        QCOMPARE(session->canvases(), session->listForEmail(ann));
        QCOMPARE(session->findCanvas(QStringLiteral("b1"))->email(), bob);

        // The same canvases again are new objects: every row of that address is replaced.
        QPointer<CanvasAccessEntry> oldAlpha = session->findCanvas(QStringLiteral("a1")).data();
        QPointer<CanvasAccessEntry> beta = session->findCanvas(QStringLiteral("b1")).data();
        client.handleMessage(listMessage(ann, {canvasMap(QStringLiteral("a1"), QStringLiteral("Alpha"))}));
        QCOMPARE(namesIn(session->canvasModel()), (QStringList {"Alpha", "Beta"}));
        QVERIFY(session->canvasModel()->object(0) != oldAlpha.data());
        QCOMPARE(session->canvasModel()->object(1), beta.data());
        // The replaced entries live until the event loop turns, for QML bindings still on them.
        QVERIFY(oldAlpha);
        QTRY_VERIFY_WITH_TIMEOUT(!oldAlpha, 20000);
        QVERIFY(beta);

        // A list without "canvasList" empties that address's rows only; one for an address not
        // registered here is dropped with a line.
        client.handleMessage(answer(QStringLiteral("server-canvas-list"), {{QStringLiteral("email"), ann}}));
        QCOMPARE(namesIn(session->canvasModel()), (QStringList {"Beta"}));
        client.handleMessage(listMessage(QStringLiteral("eve@example.org"),
                                         {canvasMap(QStringLiteral("e1"), QStringLiteral("Evil"))}));
        QCOMPARE(namesIn(session->canvasModel()), (QStringList {"Beta"}));
        QVERIFY(m_log->contains(QStringLiteral("an address not registered here, is dropped")));

        // An address that leaves takes its list along at the next round of list requests.
        registerOnly({ann});
        session->requestAllCanvases();
        QVERIFY(namesIn(session->canvasModel()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!beta, 20000);
    }

    void filterMatchesNamesWithoutCase_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("ALP") << "ALP" << QStringList {"Alpha", "alpine"};
        QTest::newRow("inside") << "pin" << QStringList {"alpine"};
        QTest::newRow("none") << "gamma" << QStringList {};
        QTest::newRow("regexp characters") << "a.p" << QStringList {};
    }

    void filterMatchesNamesWithoutCase()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, shown);
        CloudCanvasUpdatesManager client;
        CloudCanvasSessionManager *session = client.sessionManager();
        client.handleMessage(listMessage(ann, {canvasMap(QStringLiteral("a1"), QStringLiteral("Alpha")),
                                               canvasMap(QStringLiteral("a2"), QStringLiteral("alpine"))}));
        client.handleMessage(listMessage(bob, {canvasMap(QStringLiteral("b1"), QStringLiteral("Beta"))}));
        QSignalSpy changed(session, &CloudCanvasSessionManager::filteredCanvasListChanged);
        session->setFilter(filter);
        QCOMPARE(namesIn(session->filteredModel()), shown);
        QCOMPARE(changed.count(), 1);
        // A new list is filtered as it comes.
        client.handleMessage(listMessage(bob, {canvasMap(QStringLiteral("b2"), QStringLiteral("ALPS"))}));
        QCOMPARE(namesIn(session->filteredModel()).contains(QStringLiteral("ALPS")), filter == QLatin1String("ALP"));
        // Cleared, it shows everything in the merged order, without a change signal.
        changed.clear();
        session->setFilter(QString());
        QCOMPARE(namesIn(session->filteredModel()), (QStringList {"Alpha", "alpine", "ALPS"}));
        QCOMPARE(changed.count(), 0);
    }

    // Open and delete go to the address the canvas was listed for, not the last one asked for; a
    // new canvas goes to the first registered address. Unknown identifiers do nothing.
    void requestsCarryTheCanvasAddress()
    {
        CloudCanvasUpdatesManager client;
        CloudCanvasSessionManager *session = client.sessionManager();
        QSignalSpy lists(session, &CloudCanvasSessionManager::requestCanvasListForEmail);
        session->requestAllCanvases();
        QCOMPARE(lists.count(), 2);
        QCOMPARE(client.currentEmail(), bob);
        client.handleMessage(listMessage(ann, {canvasMap(QStringLiteral("a1"), QStringLiteral("Alpha"))}));
        client.handleMessage(listMessage(bob, {canvasMap(QStringLiteral("b1"), QStringLiteral("Beta"))}));

        QSignalSpy opened(session, &CloudCanvasSessionManager::requestOpenCanvas);
        QSignalSpy created(session, &CloudCanvasSessionManager::requestNewCanvas);
        session->openCanvas(QStringLiteral("A1"));
        session->removeCanvas(QStringLiteral("nothing"));
        QCOMPARE(opened.count(), 0);
        QCOMPARE(client.pendingAnswers(), 0);

        QSignalSpy handed(&client, &CloudCanvasUpdatesManager::handedToHub);
        session->openCanvas(QStringLiteral("a1"));
        QCOMPARE(opened.count(), 1);
        lists.clear();
        session->createNewCanvas(QString());
        QCOMPARE(created.count(), 1);
        QCOMPARE(created.at(0).at(0).toString(), QString());
        // The lists are asked for again after a create.
        QCOMPARE(lists.count(), 2);
        QCOMPARE(client.pendingAnswers(), 2);

        // The answers, the service's own "email" and "request" replaced.
        client.handleMessage(answer(QStringLiteral("server-canvas-new"),
                                    {{QStringLiteral("email"), bob}, {QStringLiteral("canvasIdentifier"), QStringLiteral("n1")}}));
        client.handleMessage(answer(QStringLiteral("server-canvas-open"),
                                    {{QStringLiteral("canvasIdentifier"), QStringLiteral("a1")}, {QStringLiteral("path"), QStringLiteral("/a1")}}));
        QCOMPARE(handed.count(), 2);
        const QVariantMap created0 = handed.at(0).at(0).toMap();
        QCOMPARE(created0.value(QStringLiteral("request")).toString(), QStringLiteral("user-host-new-canvas"));
        QCOMPARE(created0.value(QStringLiteral("email")).toString(), ann);
        const QVariantMap open0 = handed.at(1).at(0).toMap();
        QCOMPARE(open0.value(QStringLiteral("request")).toString(), QStringLiteral("user-host-open-canvas"));
        QCOMPARE(open0.value(QStringLiteral("email")).toString(), ann);
        QCOMPARE(open0.value(QStringLiteral("path")).toString(), QStringLiteral("/a1"));
        QCOMPARE(open0.value(QStringLiteral("!meta")).toMap().value(QStringLiteral("identifier")).toString(),
                 QStringLiteral("service"));
        QCOMPARE(client.pendingAnswers(), 0);
    }

    // Answers nobody here asked for, or a second answer to one request, reach nothing.
    void unrequestedAnswersAreDropped_data()
    {
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("handed");
        QTest::newRow("open, nothing asked") << QStringList {} << QStringList {"server-canvas-open"} << 0;
        QTest::newRow("new, nothing asked") << QStringList {} << QStringList {"server-canvas-new"} << 0;
        QTest::newRow("open answered twice") << QStringList {"open"} << QStringList {"server-canvas-open", "server-canvas-open"} << 1;
        QTest::newRow("new answered as open") << QStringList {"new"} << QStringList {"server-canvas-open"} << 0;
        QTest::newRow("thumbnail and unknown") << QStringList {"open", "new"}
                                               << QStringList {"server-canvas-thumbnail", "server-canvas-gone", ""} << 0;
    }

    void unrequestedAnswersAreDropped()
    {
        QFETCH(QStringList, asked);
        QFETCH(QStringList, answers);
        QFETCH(int, handed);
        CloudCanvasUpdatesManager client;
        client.handleMessage(listMessage(ann, {canvasMap(QStringLiteral("a1"), QStringLiteral("Alpha"))}));
        for (const QString &request : asked) {
            if (request == QLatin1String("open"))
                client.sessionManager()->openCanvas(QStringLiteral("a1"));
            else
                client.sessionManager()->createNewCanvas(QStringLiteral("Gamma"));
        }
        QSignalSpy spy(&client, &CloudCanvasUpdatesManager::handedToHub);
        for (const QString &request : answers)
            client.handleMessage(answer(request));
        QCOMPARE(spy.count(), handed);
        if (answers.contains(QStringLiteral("server-canvas-open")) && handed == 0)
            QVERIFY(m_log->contains(QStringLiteral("\"server-canvas-open\" answers no request of this session")));
    }

    // Two client controllers in one QML file are two clients; the scheduling singleton is one
    // object, also for native callers. No QML warning.
    void bothModulesInOneFile()
    {
        QmlWarningCapture warnings;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import Scheduling 1.0
            import CloudCanvas 1.0
            QtObject {
                property QtObject first: CloudCanvasClientController {}
                property QtObject second: CloudCanvasClientController {}
                property QtObject scheduling: SchedulingClientController
                property QtObject schedulingAgain: SchedulingClientController.updatesManager ? SchedulingClientController : null
                property int shownRows: first.updatesManager.sessionManager.filteredCanvasList.rowCount()
                property QtObject sessions: CloudCanvasSessionManager {}
                property QtObject updates: CloudCanvasUpdatesManager {}
            }
        )",
                          QUrl(QStringLiteral("qrc:/cloudcanvas-test.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *first = root->property("first").value<CloudCanvasClientController *>();
        auto *second = root->property("second").value<CloudCanvasClientController *>();
        QVERIFY(first && second && first != second);
        QVERIFY(first->updatesManager() != second->updatesManager());
        QVERIFY(first->updatesManager()->sessionManager() != second->updatesManager()->sessionManager());
        // Test mode: nothing is connected.
        QVERIFY(!first->rabbitConnection());
        QObject *scheduling = root->property("scheduling").value<QObject *>();
        QCOMPARE(scheduling, root->property("schedulingAgain").value<QObject *>());
        QCOMPARE(scheduling, SchedulingClientController::instance().data());
        QVERIFY(root->property("sessions").value<QObject *>());
        QVERIFY(root->property("updates").value<QObject *>());
        const QStringList seen = warnings.takeWithoutMediaLines();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }
};

ORBICASTER_TEST_MAIN(tst_CloudCanvas, QGuiApplication)
#include "tst_cloudcanvas.moc"
