// The canvas list of the session's tools as a person uses it, in a window on the test display,
// against a cloud canvas service of ours on the real test broker (FakeCloudCanvasService.h) and
// the hub role in a process of its own: the canvases of two registered addresses are listed
// together, the search narrows them, opening and creating reach the hub once each with the
// address the canvas belongs to, deleting reaches the service, and answers nobody asked for
// reach nothing. Any QML warning fails the test. The panel is saved as tools-canvas-list.png in
// ORBICASTER_SCREENSHOT_DIR (else the working folder).

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "CapturedLog.h"
#include "FakeCloudCanvasService.h"
#include "HubSession.h"
#include "ModifiedSVGImageProvider.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "ProcessCastingHub.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "QuickItems.h"
#include "SupportedFeatures.h"
#include "TLCommon.h"
#include "TestEnvironment.h"
#include "UserRegistrationStore.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int patience = 60000;
const QString hubPassword = QStringLiteral("pw-271828");
const QString ann = QStringLiteral("ann@example.org");
const QString bob = QStringLiteral("bob@example.org");

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

}

class tst_CloudCanvasService : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<FakeCloudCanvasService> m_service;
    std::unique_ptr<ProcessCastingHub> m_hub;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    OrbicasterClientManager *m_manager = nullptr;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_tools = nullptr;
    QQuickItem *m_panel = nullptr;

    static void collect(QQuickItem *root, const QString &name, QList<QQuickItem *> *found)
    {
        if (root->objectName() == name)
            found->append(root);
        for (QQuickItem *child : root->childItems())
            collect(child, name, found);
    }

    static QQuickItem *itemIn(QQuickItem *root, const QString &name)
    {
        QList<QQuickItem *> found;
        collect(root, name, &found);
        return found.value(0);
    }

    QQuickItem *find(const char *name) const { return itemIn(m_tools, QLatin1String(name)); }

    // The list's rows as shown, top to bottom.
    QList<QQuickItem *> rows() const
    {
        QList<QQuickItem *> found;
        collect(itemIn(m_panel, QStringLiteral("canvasList")), QStringLiteral("canvasRow"), &found);
        found.erase(std::remove_if(found.begin(), found.end(), [](QQuickItem *row) { return !row->isVisible(); }),
                    found.end());
        std::sort(found.begin(), found.end(),
                  [](QQuickItem *a, QQuickItem *b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
        return found;
    }

    QStringList rowNames() const
    {
        QStringList names;
        for (QQuickItem *row : rows())
            names.append(row->property("canvasName").toString());
        return names;
    }

    QQuickItem *rowPart(const QString &canvas, const char *part) const
    {
        for (QQuickItem *row : rows()) {
            if (row->property("canvasName").toString() == canvas)
                return itemIn(row, QLatin1String(part));
        }
        return nullptr;
    }

    void click(QQuickItem *item) { QuickItems::clickWhenStill(m_window, item); }

    void type(QQuickItem *field, const QString &text)
    {
        click(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 20000);
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }

    // Waits for `count` requests of one kind at the hub; `seen` gets all there are by then.
    bool atHub(const QString &request, int count, QList<QVariantMap> &seen)
    {
        const bool arrived = QTest::qWaitFor([&] { return m_hub->peerRequests(request).size() >= count; }, patience);
        seen = m_hub->peerRequests(request);
        return arrived;
    }

    bool atService(const QString &request, int count, QList<FakeCloudCanvasService::Request> &seen)
    {
        const bool arrived = QTest::qWaitFor([&] { return m_service->requests(request).size() >= count; }, patience);
        seen = m_service->requests(request);
        return arrived;
    }

    void checkNoWarnings()
    {
        const QStringList seen = m_warnings->takeWithoutMediaLines();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (hubAddress().isEmpty() || !BrokerTest::available() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
        m_log = BrokerTest::attachLogAndConfigure();
        // A device of its own: no answer meant for another test's client reaches this one.
        ApplicationSettingsManager::instance()->setOverride(
            QStringLiteral("deviceNetworkAlias"), QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
        registerQmlTypes();
        registerResources();
        m_manager = OrbicasterClientManager::instance();
        m_warnings = std::make_unique<QmlWarningCapture>();

        QSharedPointer<RabbitManager> broker = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        broker->startConnection();
        m_service = std::make_unique<FakeCloudCanvasService>(broker, TLCommon::ocIdentifier());
        QTRY_VERIFY_WITH_TIMEOUT(m_service->isReady(), patience);
        m_service->setCanvases(ann, {FakeCloudCanvasService::canvas(QStringLiteral("a1"), QStringLiteral("Alpha"),
                                                                    QStringLiteral("2026-03-04T10:00:00Z")),
                                     FakeCloudCanvasService::canvas(QStringLiteral("a2"), QStringLiteral("alpine"),
                                                                    QStringLiteral("2026-11-20T10:00:00Z"))});
        m_service->setCanvases(bob, {FakeCloudCanvasService::canvas(QStringLiteral("b1"), QStringLiteral("Beta"),
                                                                    QStringLiteral("2025-01-31T10:00:00Z"))});
        UserRegistrationStore::shared()->add({{QStringLiteral("email"), ann}});
        UserRegistrationStore::shared()->add({{QStringLiteral("email"), bob}});

        m_hub = std::make_unique<ProcessCastingHub>(hubPassword, true, hubAddress());
        HubSession::open(m_manager, *m_hub, hubPassword, patience);

        // The session's tools, made once connected, as the board makes them.
        m_engine = std::make_unique<QQmlEngine>();
        registerModifiedSVGImageProvider(m_engine.get());
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(R"(
            import QtQuick 2.15
            import QtQuick.Controls 2.15
            import QtQuick.Window 2.15
            import orbicasterbase 1.0
            Window {
                width: 760
                height: 640
                visible: true
                color: OrbicasterTheme.accessBackingColor
                SplitView {
                    anchors.fill: parent
                    anchors.margins: 10
                    ToolsModule { objectName: "tools" }
                    Item { SplitView.fillWidth: true; SplitView.minimumWidth: 100 }
                }
            }
        )",
                          QUrl(QStringLiteral("qrc:/cloudcanvas-test.qml")));
        m_root.reset(component.create());
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        QVERIFY(QTest::qWaitForWindowExposed(m_window, 20000));
        m_tools = m_root->findChild<QQuickItem *>(QStringLiteral("tools"));
        QVERIFY(m_tools);
        m_panel = find("downloadCanvasListPanel");
        QVERIFY(m_panel);

        // The hub offers the canvas list.
        QSignalSpy got(m_manager->supportedFeatures(), &OCC::SupportedFeatures::gotSupportFeatures);
        m_hub->sendPeerRequest({{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                                {QStringLiteral("data"), QVariantMap {{QStringLiteral("productName"), QStringLiteral("TestHub")},
                                                                      {QStringLiteral("downloadCanvasList"), true}}}});
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 1, patience);
        QTest::qWait(250);
    }

    void cleanupTestCase()
    {
        m_root.reset();
        m_engine.reset();
        if (m_manager)
            m_manager->disconnectConnection();
        m_hub.reset();
        UserRegistrationStore::shared()->remove(ann);
        UserRegistrationStore::shared()->remove(bob);
        BrokerTest::settle();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            const QStringList lines = m_log->lines();
            for (const QString &line : lines.mid(qMax(0, int(lines.size()) - 60)))
                qInfo().noquote() << line;
        }
    }

    // The entry opens the panel with the canvases of both addresses, in the order of the
    // registrations, each with its creation date; the search keeps the names holding it in any
    // case.
    void listsBothAddressesAndSearches()
    {
        click(find("downloadToolsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(find("downloadCanvasListEntry") && find("downloadCanvasListEntry")->isVisible(),
                                 20000);
        click(find("downloadCanvasListEntry"));
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->isVisible() && !m_tools->property("widthAnimating").toBool(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList {"Alpha", "alpine", "Beta"}), patience);
        QCOMPARE(m_service->requests(QStringLiteral("user-canvas-list")).size(), 2);
        QCOMPARE(m_service->requests(QStringLiteral("user-canvas-list")).at(0).email(), ann);
        QCOMPARE(m_service->requests(QStringLiteral("user-canvas-list")).at(1).email(), bob);
        QCOMPARE(rowPart(QStringLiteral("alpine"), "canvasDate")->property("text").toString(), QStringLiteral("11.20.2026"));

        type(itemIn(m_panel, QStringLiteral("canvasSearchField")), QStringLiteral("ALP"));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList {"Alpha", "alpine"}), patience);
        const QString shots = QuickItems::screenshotFolder();
        QVERIFY(m_window->grabWindow().save(shots + QStringLiteral("/tools-canvas-list.png")));
        click(itemIn(m_panel, QStringLiteral("searchClearButton")));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList {"Alpha", "alpine", "Beta"}), patience);
        checkNoWarnings();
    }

    // Each canvas opens under its own address, whichever address was listed last; the service's
    // answer reaches the hub once, with that address.
    void openReachesTheHubOnceWithTheCanvasAddress()
    {
        click(rowPart(QStringLiteral("alpine"), "canvasOpenButton"));
        QList<FakeCloudCanvasService::Request> asked;
        QVERIFY(atService(QStringLiteral("user-canvas-open"), 1, asked));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).email(), ann);
        QCOMPARE(asked.at(0).message.value(QStringLiteral("canvasIdentifier")).toString(), QStringLiteral("a2"));
        QList<QVariantMap> opened;
        QVERIFY(atHub(QStringLiteral("user-host-open-canvas"), 1, opened));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).value(QStringLiteral("email")).toString(), ann);
        QCOMPARE(opened.at(0).value(QStringLiteral("canvasIdentifier")).toString(), QStringLiteral("a2"));

        click(rowPart(QStringLiteral("Beta"), "canvasOpenButton"));
        QVERIFY(atHub(QStringLiteral("user-host-open-canvas"), 2, opened));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(1).value(QStringLiteral("email")).toString(), bob);
        QCOMPARE(opened.at(1).value(QStringLiteral("canvasIdentifier")).toString(), QStringLiteral("b1"));
        QTest::qWait(1000);
        QCOMPARE(m_hub->peerRequests(QStringLiteral("user-host-open-canvas")).size(), 2);
        checkNoWarnings();
    }

    // A name and CREATE CANVAS: the service makes it under the first address, the hub gets it
    // once, the field empties and the lists come again with the new canvas.
    void createReachesTheHubOnce()
    {
        QQuickItem *name = itemIn(m_panel, QStringLiteral("canvasNameField"));
        type(name, QStringLiteral("Gamma"));
        click(itemIn(m_panel, QStringLiteral("createCanvasButton")));
        QList<FakeCloudCanvasService::Request> asked;
        QVERIFY(atService(QStringLiteral("user-canvas-new"), 1, asked));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).email(), ann);
        QCOMPARE(asked.at(0).message.value(QStringLiteral("name")).toString(), QStringLiteral("Gamma"));
        QCOMPARE(name->property("text").toString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList {"Alpha", "alpine", "Gamma", "Beta"}), patience);
        QList<QVariantMap> made;
        QVERIFY(atHub(QStringLiteral("user-host-new-canvas"), 1, made));
        QCOMPARE(made.size(), 1);
        QCOMPARE(made.at(0).value(QStringLiteral("email")).toString(), ann);
        QCOMPARE(made.at(0).value(QStringLiteral("name")).toString(), QStringLiteral("Gamma"));
        QTest::qWait(1000);
        QCOMPARE(m_hub->peerRequests(QStringLiteral("user-host-new-canvas")).size(), 1);
        checkNoWarnings();
    }

    // The cross beside a row asks the service to delete that canvas of its address; the row
    // stays until the next list.
    void deleteReachesTheService()
    {
        click(rowPart(QStringLiteral("Beta"), "canvasRemoveButton"));
        QList<FakeCloudCanvasService::Request> asked;
        QVERIFY(atService(QStringLiteral("user-canvas-delete"), 1, asked));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).email(), bob);
        QCOMPARE(asked.at(0).message.value(QStringLiteral("canvasIdentifier")).toString(), QStringLiteral("b1"));
        QCOMPARE(asked.at(0).message.value(QStringLiteral("request")).toString(), QStringLiteral("user-canvas-delete"));
        QVERIFY(rowNames().contains(QStringLiteral("Beta")));
        m_service->pushList(bob);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList {"Alpha", "alpine", "Gamma"}), patience);
        checkNoWarnings();
    }

    // A created or opened canvas that nobody here asked for is dropped with a line, and the hub
    // hears nothing of it.
    void unrequestedAnswersReachNothing()
    {
        m_log->clear();
        const int opened = m_hub->peerRequests(QStringLiteral("user-host-open-canvas")).size();
        const int made = m_hub->peerRequests(QStringLiteral("user-host-new-canvas")).size();
        m_service->push(QStringLiteral("server-canvas-open"),
                        FakeCloudCanvasService::canvas(QStringLiteral("x1"), QStringLiteral("Intruder"), QString()));
        m_service->push(QStringLiteral("server-canvas-new"),
                        FakeCloudCanvasService::canvas(QStringLiteral("x2"), QStringLiteral("Intruder"), QString()));
        // A list behind them on the same queue: once it shows, both were handled.
        m_service->setCanvases(bob, {FakeCloudCanvasService::canvas(QStringLiteral("b2"), QStringLiteral("Delta"),
                                                                    QStringLiteral("2026-02-02T10:00:00Z"))});
        m_service->pushList(bob);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList {"Alpha", "alpine", "Gamma", "Delta"}), patience);
        QVERIFY(m_log->contains(QStringLiteral("\"server-canvas-open\" answers no request of this session")));
        QVERIFY(m_log->contains(QStringLiteral("\"server-canvas-new\" answers no request of this session")));
        QTest::qWait(1000);
        QCOMPARE(m_hub->peerRequests(QStringLiteral("user-host-open-canvas")).size(), opened);
        QCOMPARE(m_hub->peerRequests(QStringLiteral("user-host-new-canvas")).size(), made);
        checkNoWarnings();
    }
};

ORBICASTER_TEST_MAIN(tst_CloudCanvasService, QGuiApplication)
#include "tst_cloudcanvasservice.moc"
