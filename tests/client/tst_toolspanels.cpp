// The session's tools as a person uses them, in a window on the test display, against the hub
// role in a process of its own: the menu holds the entries the connected hub supports, each send
// panel's request reaches the hub as typed and clicked, entries that need the hub's permission
// say so without it, and a download panel's busy indicator stops when the download is saved and
// when it cannot be. Any QML warning fails the test.

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "HubSession.h"
#include "ModifiedSVGImageProvider.h"
#include "OrbicasterClientManager.h"
#include "Permissions.h"
#include "ProcessCastingHub.h"
#include "QuickItems.h"
#include "SessionInfo.h"
#include "SupportedFeatures.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int sessionPatience = 60000;
const QString hubPassword = QStringLiteral("pw-314159");

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

// Every tool the hub may offer; a test takes some away.
QVariantMap allTools()
{
    QVariantMap features {{QStringLiteral("productName"), QStringLiteral("TestHub")}};
    for (const char *key : {"sendNoteEnabled", "sendSketchEnabled", "sendUrlEnabled", "sendGroupEnabled",
                            "sendFileEnabled", "downloadNoteEnabled", "downloadCanvasList",
                            "downloadSessionEnabled", "downloadFileEnabled", "downloadSnapshotEnabled"})
        features.insert(QLatin1String(key), true);
    return features;
}

QStringList identifiers(const QVariant &entries)
{
    QStringList found;
    for (const QVariant &entry : entries.toList())
        found.append(entry.toMap().value(QStringLiteral("identifier")).toString());
    return found;
}

}

class TestToolsPanels : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<ProcessCastingHub> m_hub;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    OrbicasterClientManager *m_manager = nullptr;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_tools = nullptr;
    QString m_shots;

    QQuickItem *find(const char *name) const { return QuickItems::byName(m_tools, QLatin1String(name)); }

    QQuickItem *panel(const char *name) const { return find(name); }

    void click(QQuickItem *item) { QuickItems::clickWhenStill(m_window, item); }

    void typeKeys(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }

    void type(QQuickItem *field, const QString &text)
    {
        click(field);
        WAIT_VERIFY(field->hasActiveFocus(), 20000);
        typeKeys(text);
    }

    // The hub sends its tools, as a hub does when its features change.
    void offer(const QVariantMap &features)
    {
        // The hub's answer to the session's own question for its tools comes first: an offer made
        // before it arrived would be followed, and undone, by it (a loaded machine delays it).
        WAIT_COMPARE(m_manager->supportedFeatures()->connectionStatus(), ConnectionStatusType::Connected,
                     sessionPatience);
        QSignalSpy got(m_manager->supportedFeatures(), &OCC::SupportedFeatures::gotSupportFeatures);
        m_hub->sendPeerRequest({{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                                {QStringLiteral("data"), features}});
        WAIT_COMPARE(got.count(), 1, sessionPatience);
        // The menu lays its new entries out for the next frame; a click before it would land on
        // what stood there before.
        QSignalSpy framed(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        WAIT_VERIFY(framed.count() >= 1, 20000);
    }

    // The hub's canvas items, as the hub reports them.
    void offerItems(const QVariantList &items)
    {
        m_hub->sendPeerRequest({{QStringLiteral("request"), QStringLiteral("sessionInfoResponse")},
                                {QStringLiteral("sessionInfo"), items}});
        const QUuid first = QUuid::fromString(items.value(0).toMap().value(QStringLiteral("uuid")).toString());
        WAIT_VERIFY(!m_manager->sessionInfo()->noteItems().isEmpty()
                        && m_manager->sessionInfo()->noteItems().constFirst()->uuid() == first,
                    sessionPatience);
    }

    void permit(bool state)
    {
        m_hub->sendPeerRequest({{QStringLiteral("request"), QStringLiteral("permissionUpdate")},
                                {QStringLiteral("state"), state}});
        WAIT_COMPARE(m_manager->permissions()->permission(), state, sessionPatience);
    }

    // An entry of the menu, opened with the mouse: its panel shows once the module has widened.
    QQuickItem *open(const char *entry, const char *panelName)
    {
        QQuickItem *button = find((QByteArray(entry) + "Entry").constData());
        click(button);
        QQuickItem *shown = panel(panelName);
        if (!shown)
            return nullptr;
        const bool opened = QTest::qWaitFor(
            [&] { return shown->isVisible() && !m_tools->property("widthAnimating").toBool(); }, 5000);
        if (!opened) {
            QObject *menu = m_tools->property("menu").value<QObject *>();
            QObject *popup = m_tools->findChild<QObject *>(QStringLiteral("toolsPermissionPopup"));
            qWarning("%s did not open: permitted %d, popup %d, panel visible %d, module width %g, selected \"%s\", shown \"%s\"", entry,
                     m_manager->permissions()->permission(), popup && popup->property("visible").toBool(),
                     shown->isVisible(), m_tools->width(), qPrintable(menu->property("selectedIdentifier").toString()),
                     qPrintable(m_tools->property("panels").value<QObject *>()->property("shownIdentifier").toString()));
            m_window->grabWindow().save(m_shots + QStringLiteral("/failed-") + QLatin1String(entry) + QStringLiteral(".png"));
        }
        return opened ? shown : nullptr;
    }

    QList<QVariantMap> received(const char *request, int count)
    {
        const QString name = QLatin1String(request);
        if (!QTest::qWaitFor([&] { return m_hub->peerRequests(name).size() >= count; }, sessionPatience))
            return {};
        return m_hub->peerRequests(name);
    }

    void shoot(const char *name)
    {
        const QImage image = m_window->grabWindow();
        QVERIFY(image.save(m_shots + QLatin1Char('/') + QLatin1String(name)));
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
        BrokerTest::attachLogAndConfigure();
        registerQmlTypes();
        registerResources();
        m_manager = OrbicasterClientManager::instance();
        m_warnings = std::make_unique<QmlWarningCapture>();
        m_shots = QuickItems::screenshotFolder();

        m_hub = std::make_unique<ProcessCastingHub>(hubPassword, true, hubAddress());
        WAIT_VERIFY(m_hub->ready(), sessionPatience);
        m_hub->setPassword(hubPassword);
        // The laptop may still know the password from the first session.
        QSignalSpy required(m_manager->passwordValidation(), &OCC::PasswordValidation::passwordRequired);
        m_manager->connectUsingInfo(m_hub->connectInfo());
        WAIT_VERIFY(required.count() > 0 || m_manager->connectionStatus() == ConnectionStatusType::Connected,
                    sessionPatience);
        if (required.count() > 0) {
            m_manager->passwordValidation()->setPassword(hubPassword);
            m_manager->passwordValidation()->validate();
        }
        WAIT_COMPARE(m_manager->connectionStatus(), ConnectionStatusType::Connected, sessionPatience);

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
                    ToolsModule {
                        objectName: "tools"
                    }
                    Item {
                        SplitView.fillWidth: true
                        SplitView.minimumWidth: 100
                    }
                }
            }
        )",
                          QUrl(QStringLiteral("qrc:/toolspanels-test.qml")));
        m_root.reset(component.create());
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window, 20000));
        m_tools = m_root->findChild<QQuickItem *>(QStringLiteral("tools"));
        QVERIFY(m_tools);
    }

    void cleanupTestCase()
    {
        m_root.reset();
        m_engine.reset();
        if (m_manager)
            m_manager->disconnectConnection();
        m_hub.reset();
        BrokerTest::settle();
        ApplicationSettingsManager::instance()->remove(QStringLiteral("downloadFolder"));
    }

    // The menu is made from the connected hub's tools: what one hub lacks is missing, and back
    // with the next hub that has it. The canvas list goes by "downloadCanvasList" alone: a hub
    // whose "downloadCanvasListEnabled" is true but whose "downloadCanvasList" is false has none.
    void menuFollowsEachHubsTools()
    {
        QVariantMap lacking = allTools();
        lacking.remove(QStringLiteral("sendFileEnabled"));
        lacking.insert(QStringLiteral("downloadCanvasList"), false);
        lacking.insert(QStringLiteral("downloadCanvasListEnabled"), true);
        offer(lacking);
        QObject *menu = m_tools->property("menu").value<QObject *>();
        QVERIFY(menu);
        WAIT_COMPARE(identifiers(menu->property("sendEntries")),
                     (QStringList {"sendNote", "sendSketch", "sendUrl", "sendGroup"}), 20000);
        QCOMPARE(identifiers(menu->property("downloadEntries")),
                 (QStringList {"downloadNote", "downloadSession", "downloadFiles", "downloadSnapshot"}));
        QVERIFY(!find("sendFileEntry"));
        // The module starts folded to the menu, the send group open.
        QVERIFY(!m_tools->property("isOpen").toBool());
        QVERIFY(find("sendNoteEntry")->isVisible());
        QVERIFY(!find("downloadSubmenu")->isVisible());

        // The next hub has every tool; a hub the laptop meets anew starts from its own list.
        m_manager->disconnectConnection();
        WAIT_COMPARE(m_manager->connectionStatus(), ConnectionStatusType::Closed, sessionPatience);
        m_hub.reset();
        m_hub = std::make_unique<ProcessCastingHub>(hubPassword, true, hubAddress());
        WAIT_VERIFY(m_hub->ready(), sessionPatience);
        m_hub->setPassword(hubPassword);
        // The laptop may still know the password from the first session.
        QSignalSpy required(m_manager->passwordValidation(), &OCC::PasswordValidation::passwordRequired);
        m_manager->connectUsingInfo(m_hub->connectInfo());
        WAIT_VERIFY(required.count() > 0 || m_manager->connectionStatus() == ConnectionStatusType::Connected,
                    sessionPatience);
        if (required.count() > 0) {
            m_manager->passwordValidation()->setPassword(hubPassword);
            m_manager->passwordValidation()->validate();
        }
        WAIT_COMPARE(m_manager->connectionStatus(), ConnectionStatusType::Connected, sessionPatience);
        // The hub role itself offers no canvas tools.
        WAIT_VERIFY(identifiers(menu->property("sendEntries")).isEmpty(), 20000);
        offer(allTools());
        WAIT_COMPARE(identifiers(menu->property("sendEntries")),
                     (QStringList {"sendNote", "sendSketch", "sendUrl", "sendGroup", "sendFile"}), 20000);
        QCOMPARE(identifiers(menu->property("downloadEntries")),
                 (QStringList {"downloadNote", "downloadCanvasList", "downloadSession", "downloadFiles",
                               "downloadSnapshot"}));
        permit(true);
        checkNoWarnings();
    }

    // Opening and closing: an entry widens the module and shows its panel with the pointer at
    // the entry; the same entry again, the panel's close button, or an entry without a panel of
    // its own fold it back.
    void entriesOpenAndClosePanels()
    {
        QQuickItem *note = open("sendNote", "sendNotePanel");
        QVERIFY(note);
        QVERIFY(m_tools->property("isOpen").toBool());
        WAIT_COMPARE(m_tools->width(), 370.0, 20000);
        auto *pointer = find("toolsPointer");
        QVERIFY(pointer->isVisible());
        QQuickItem *entry = find("sendNoteEntry");
        QVERIFY(qAbs(pointer->mapToScene(QPointF()).y() - entry->parentItem()->mapToScene(QPointF()).y() - 10) < 1);

        click(find("sendNoteEntry"));
        WAIT_VERIFY(!m_tools->property("isOpen").toBool() && !m_tools->property("widthAnimating").toBool(), 20000);
        QVERIFY(!note->isVisible());
        QVERIFY(!pointer->isVisible());

        QQuickItem *group = open("sendGroup", "sendGroupPanel");
        QVERIFY(group);
        click(group->findChild<QQuickItem *>(QStringLiteral("panelCloseButton")));
        WAIT_VERIFY(!m_tools->property("isOpen").toBool() && !m_tools->property("widthAnimating").toBool(), 20000);
        QCOMPARE(m_tools->property("menu").value<QObject *>()->property("selectedIdentifier").toString(), QString());

        // The download group closes the send group; the canvas list opens its panel like any other.
        click(find("downloadToolsButton"));
        WAIT_VERIFY(find("downloadNoteEntry")->isVisible(), 20000);
        QVERIFY(!find("sendNoteEntry")->isVisible());
        QVERIFY(open("downloadCanvasList", "downloadCanvasListPanel"));
        click(find("downloadCanvasListEntry"));
        WAIT_VERIFY(!m_tools->property("isOpen").toBool() && !m_tools->property("widthAnimating").toBool(), 20000);
        click(find("sendToolsButton"));
        WAIT_VERIFY(find("sendNoteEntry")->isVisible(), 20000);
        checkNoWarnings();
    }

    void notePanelSendsAndUpdates()
    {
        QQuickItem *note = open("sendNote", "sendNotePanel");
        QVERIFY(note);
        type(note->findChild<QQuickItem *>(QStringLiteral("noteTextField")), QStringLiteral("Agenda"));
        QQuickItem *send = note->findChild<QQuickItem *>(QStringLiteral("sendNoteButton"));
        QQuickItem *fresh = note->findChild<QQuickItem *>(QStringLiteral("newNoteButton"));
        QVERIFY(fresh->isEnabled());
        shoot("tools-note.png");
        click(send);
        QList<QVariantMap> notes = received("displayNote", 1);
        QCOMPARE(notes.size(), 1);
        // Without a title the note is called "New Note", and without a group it goes on the canvas.
        QCOMPARE(notes.at(0).value(QStringLiteral("title")).toString(), QStringLiteral("New Note"));
        QCOMPARE(notes.at(0).value(QStringLiteral("text")).toString(), QStringLiteral("Agenda"));
        QCOMPARE(notes.at(0).value(QStringLiteral("groupName")).toString(), QString());
        const QString guid = notes.at(0).value(QStringLiteral("guid")).toString();
        QVERIFY(!guid.isEmpty());
        QCOMPARE(send->property("text").toString(), QStringLiteral("UPDATE"));

        // Return in the title updates the same note.
        type(note->findChild<QQuickItem *>(QStringLiteral("noteTitleField")), QStringLiteral("Plan"));
        QTest::keyClick(m_window, Qt::Key_Return);
        notes = received("displayNote", 2);
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.at(1).value(QStringLiteral("title")).toString(), QStringLiteral("Plan"));
        QCOMPARE(notes.at(1).value(QStringLiteral("guid")).toString(), guid);

        // NEW NOTE: empty fields, and the next note is another one.
        click(fresh);
        WAIT_VERIFY(!fresh->isEnabled(), 20000);
        QCOMPARE(send->property("text").toString(), QStringLiteral("SEND NOTE"));
        QCOMPARE(note->findChild<QQuickItem *>(QStringLiteral("noteTextField"))->property("text").toString(), QString());
        click(send);
        notes = received("displayNote", 3);
        QCOMPARE(notes.size(), 3);
        QVERIFY(notes.at(2).value(QStringLiteral("guid")).toString() != guid);
        QCOMPARE(notes.at(2).value(QStringLiteral("text")).toString(), QString());

        // A note of the hub canvas chosen for changing opens here, and UPDATE changes that note.
        const QUuid onHub = QUuid::createUuid();
        offerItems(QVariantList {QVariantMap {{QStringLiteral("uuid"), onHub.toString()},
                                              {QStringLiteral("className"), QStringLiteral("WBTextNotesView")},
                                              {QStringLiteral("headerViewTitle"), QStringLiteral("Retro")},
                                              {QStringLiteral("fieldString"), QStringLiteral("Went well")}}});
        click(find("sendNoteEntry"));
        WAIT_VERIFY(!m_tools->property("isOpen").toBool() && !m_tools->property("widthAnimating").toBool(), 20000);
        m_manager->sessionInfo()->selectItem(onHub, true);
        m_manager->sessionInfo()->editSelectedItem();
        WAIT_VERIFY(note->isVisible() && m_tools->property("isOpen").toBool(), 20000);
        QCOMPARE(note->findChild<QQuickItem *>(QStringLiteral("noteTextField"))->property("text").toString(),
                 QStringLiteral("Went well"));
        QCOMPARE(send->property("text").toString(), QStringLiteral("UPDATE"));
        click(send);
        notes = received("displayNote", 4);
        QCOMPARE(notes.size(), 4);
        QCOMPARE(notes.at(3).value(QStringLiteral("guid")).toUuid(), onHub);
        QCOMPARE(notes.at(3).value(QStringLiteral("title")).toString(), QStringLiteral("Retro"));
        m_manager->sessionInfo()->deselectAllItems();
        checkNoWarnings();
    }

    void groupUrlSketchAndFilePanelsReachTheHub()
    {
        QQuickItem *group = open("sendGroup", "sendGroupPanel");
        QVERIFY(group);
        type(group->findChild<QQuickItem *>(QStringLiteral("groupTitleField")), QStringLiteral("Team"));
        click(group->findChild<QQuickItem *>(QStringLiteral("sendGroupButton")));
        QList<QVariantMap> groups = received("displayGroup", 1);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).value(QStringLiteral("title")).toString(), QStringLiteral("Team"));

        // An empty address sends nothing; a typed one goes, and the field empties.
        QQuickItem *url = open("sendUrl", "sendUrlPanel");
        QVERIFY(url);
        QQuickItem *field = url->findChild<QQuickItem *>(QStringLiteral("urlField"));
        QQuickItem *sendUrl = url->findChild<QQuickItem *>(QStringLiteral("sendUrlButton"));
        QVERIFY(!sendUrl->isEnabled());
        type(field, QString());
        QTest::keyClick(m_window, Qt::Key_Return);
        typeKeys(QStringLiteral("https://example.org/plan"));
        WAIT_VERIFY(sendUrl->isEnabled(), 20000);
        QTest::keyClick(m_window, Qt::Key_Return);
        QList<QVariantMap> urls = received("displayURL", 1);
        QCOMPARE(urls.size(), 1);
        QCOMPARE(urls.at(0).value(QStringLiteral("text")).toString(), QStringLiteral("https://example.org/plan"));
        QCOMPARE(urls.at(0).value(QStringLiteral("groupName")).toString(), QString());
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!sendUrl->isEnabled());

        // A line drawn on the sketch panel's pad.
        QQuickItem *sketch = open("sendSketch", "sendSketchPanel");
        QVERIFY(sketch);
        QQuickItem *pad = sketch->findChild<QQuickItem *>(QStringLiteral("sketchCanvas"));
        const auto at = [pad](QPointF point) { return pad->mapToScene(point).toPoint(); };
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, at(QPointF(20, 30)));
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_window, at(QPointF(20 + 16 * step, 30 + 8 * step)), 5);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, at(QPointF(180, 110)));
        shoot("tools-sketch.png");
        click(sketch->findChild<QQuickItem *>(QStringLiteral("sendSketchButton")));
        const QList<QVariantMap> sketches = received("displaySketch", 1);
        QCOMPARE(sketches.size(), 1);
        QCOMPARE(sketches.at(0).value(QStringLiteral("drawingPaths")).toList().size(), 1);

        // SELECT FILE asks for a file in the home folder (the dialog's own window is not opened
        // here); the chosen file goes to the middle of the canvas.
        QQuickItem *file = open("sendFile", "sendFilePanel");
        QVERIFY(file);
        QObject *dialog = file->property("fileDialog").value<QObject *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Please choose a file to send."));
        QCOMPARE(dialog->property("folder").toUrl(), dialog->property("shortcuts").toMap().value(QStringLiteral("home")).toUrl());
        QVERIFY(file->findChild<QQuickItem *>(QStringLiteral("selectFileButton"))->isEnabled());
        QTemporaryDir folder;
        QFile sent(folder.filePath(QStringLiteral("minutes.txt")));
        QVERIFY(sent.open(QIODevice::WriteOnly) && sent.write("minutes") == 7);
        sent.close();
        QMetaObject::invokeMethod(file, "sendFile", Q_ARG(QVariant, QUrl::fromLocalFile(sent.fileName())));
        const QList<QVariantMap> placed = received("placeFile", 1);
        QCOMPARE(placed.size(), 1);
        const QVariantMap data = placed.at(0).value(QStringLiteral("data")).toMap();
        QCOMPARE(data.value(QStringLiteral("locationX")).toDouble(), 0.5);
        QCOMPARE(data.value(QStringLiteral("locationY")).toDouble(), 0.5);
        checkNoWarnings();
    }

    // Without the hub's permission an entry tells the person so and opens nothing; losing it
    // while a download list is open takes the list away.
    void permissionGatesTheTools()
    {
        m_tools->property("menu").value<QObject *>()->setProperty("selectedIdentifier", QString());
        WAIT_VERIFY(!m_tools->property("isOpen").toBool() && !m_tools->property("widthAnimating").toBool(), 20000);
        permit(false);
        click(find("sendNoteEntry"));
        QObject *popup = m_tools->findChild<QObject *>(QStringLiteral("toolsPermissionPopup"));
        QVERIFY(popup);
        WAIT_VERIFY(popup->property("opened").toBool(), 20000);
        QVERIFY(!panel("sendNotePanel")->isVisible());
        QMetaObject::invokeMethod(popup, "close");
        WAIT_VERIFY(!popup->property("visible").toBool(), 20000);

        permit(true);
        click(find("downloadToolsButton"));
        WAIT_VERIFY(find("downloadFilesEntry")->isVisible(), 20000);
        QQuickItem *files = open("downloadFiles", "downloadFilesPanel");
        QVERIFY(files);
        QQuickItem *all = files->findChild<QQuickItem *>(QStringLiteral("downloadAllButton"));
        QVERIFY(all->isEnabled());
        QVERIFY(files->findChild<QQuickItem *>(QStringLiteral("downloadList"))->isVisible());
        permit(false);
        WAIT_VERIFY(files->findChild<QQuickItem *>(QStringLiteral("downloadPermissionText"))->isVisible(), 20000);
        QVERIFY(!files->findChild<QQuickItem *>(QStringLiteral("downloadList"))->isVisible());
        QVERIFY(!all->isEnabled());
        permit(true);
        checkNoWarnings();
    }

    // The busy indicator runs from the click until the download is saved, or until the laptop
    // finds it cannot save it.
    void downloadIndicatorStopsOnSuccessAndFailure()
    {
        QTemporaryDir downloads;
        QVERIFY(downloads.isValid());
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("downloadFolder"), downloads.path());
        QTemporaryDir served;
        const QString notesFile = served.filePath(QStringLiteral("Notes.csv"));
        QFile notes(notesFile);
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("title,text\n") > 0);
        notes.close();

        QQuickItem *notePanel = open("downloadNote", "downloadNotePanel");
        QVERIFY(notePanel);
        // A hub without session sharing is asked for its items as soon as the list shows.
        QVERIFY(!received("getSessionInfo", 1).isEmpty());
        QQuickItem *indicator = notePanel->findChild<QQuickItem *>(QStringLiteral("downloadBusyIndicator"));
        QVERIFY(indicator);
        QVERIFY(!indicator->property("running").toBool());
        const QUuid onHub = QUuid::createUuid();
        offerItems(QVariantList {QVariantMap {{QStringLiteral("uuid"), onHub.toString()},
                                 {QStringLiteral("className"), QStringLiteral("WBTextNotesView")},
                                 {QStringLiteral("headerViewTitle"), QStringLiteral("Minutes")}}});
        QQuickItem *selected = notePanel->findChild<QQuickItem *>(QStringLiteral("downloadSelectedButton"));
        QVERIFY(!selected->isEnabled());
        QQuickItem *row = nullptr;
        WAIT_VERIFY((row = QuickItems::byName(notePanel, QStringLiteral("downloadItem0"))), 20000);
        QCOMPARE(row->property("text").toString(), QStringLiteral("Minutes"));
        click(row);
        WAIT_VERIFY(m_manager->sessionInfo()->isItemSelected(onHub), 20000);
        QVERIFY(selected->isEnabled());
        click(selected);
        QVERIFY(indicator->property("running").toBool());
        const QList<QVariantMap> asked = received("getNotesData", 1);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).value(QStringLiteral("data")).toMap().value(QStringLiteral("uuids")).toList().value(0).toUuid(),
                 onHub);
        m_hub->sendFile(notesFile);
        WAIT_VERIFY(!indicator->property("running").toBool(), sessionPatience);
        QVERIFY(QFile::exists(QDir(downloads.path()).filePath(QStringLiteral("Notes.csv"))));

        // No folder to save in: the chosen one is gone and the desktop cannot be made.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(!QDir(desktop).exists() || QDir().rmdir(desktop));
        QFile blocker(desktop);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("downloadFolder"), served.filePath(QStringLiteral("gone")));
        QQuickItem *sessionPanel = open("downloadSession", "downloadSessionPanel");
        QVERIFY(sessionPanel);
        QQuickItem *sessionIndicator = sessionPanel->findChild<QQuickItem *>(QStringLiteral("downloadBusyIndicator"));
        click(sessionPanel->findChild<QQuickItem *>(QStringLiteral("downloadPdfButton")));
        QVERIFY(sessionIndicator->property("running").toBool());
        QCOMPARE(received("getCanvasPdf", 1).size(), 1);
        m_hub->sendFile(notesFile);
        WAIT_VERIFY(!sessionIndicator->property("running").toBool(), sessionPatience);
        QVERIFY(!sessionPanel->property("largeFilesTimer").value<QObject *>()->property("running").toBool());
        QFile::remove(desktop);
        checkNoWarnings();
    }
};

ORBICASTER_TEST_MAIN(TestToolsPanels, QGuiApplication)
#include "tst_toolspanels.moc"
