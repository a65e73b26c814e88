// The share-source lists against the real test display (Xvfb with openbox): screens and windows
// in the list models, windows coming and going between refreshes, the default and last shared
// source kept in the settings store, and the type as QML sees it through the registration.

#include "CaptureInfo.h"
#include "CaptureManager.h"
#include "FeedSharingManager.h"
#include "QmlRegistration.h"
#include "TestEnvironment.h"

#include <ApplicationSettingsManager.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <X11/Xlib.h>

// After Qt: Xlib defines names Qt uses.
#include "ForeignWindow.h"

#include <memory>

namespace {

// The manager under test stores its choices under these keys; the tests read them back and also
// write to them directly, to stand in for an earlier run.
const QString defaultKey = QStringLiteral("defaultScreenToShare");
const QString lastKey = QStringLiteral("lastScreenShared");


// The manager hands its models out as QAbstractTableModel; the cast reaches objects() and
// object(), which give the descriptions behind the rows.
QObjectListModel *listModel(QAbstractTableModel *model)
{
    return qobject_cast<QObjectListModel *>(model);
}

// Identifiers come in row order, so comparing two of these lists checks the order as well as the
// content.
QStringList ids(QAbstractTableModel *model)
{
    QStringList result;
    for (QObject *object : listModel(model)->objects())
        result.append(qobject_cast<CaptureInfo *>(object)->captureID());
    return result;
}

// Refreshes until the window list shows (or no longer shows) a window: the window manager takes
// its time to take a new window on.
bool refreshedUntil(FeedSharingManager &sharing, const QString &id, bool listed)
{
    // Called from QTRY macros, which evaluate it again and again: the refresh has to be inside, so
    // that each attempt looks at the display anew.
    sharing.refresh();
    return ids(sharing.windowListModel()).contains(id) == listed;
}

// Null when the capture manager lists no screen. initTestCase() checks for that once, and the
// tests rely on it when they use the result.
QSharedPointer<CaptureInfo> firstScreen()
{
    const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
    return screens.isEmpty() ? QSharedPointer<CaptureInfo>() : screens.first();
}

// Asks the capture manager directly, past the models of FeedSharingManager. A missing window gives
// a null pointer, which reads as false in the QTRY conditions that wait for a window to come or
// go.
QSharedPointer<CaptureInfo> windowWithId(const QString &id)
{
    for (const QSharedPointer<CaptureInfo> &window : CaptureManager::Shared()->windowCaptures()) {
        if (window->captureID() == id)
            return window;
    }
    return {};
}

// Every signal by which a model tells its views that rows changed.
class ModelActivity
{
public:
    // Counting starts with construction, so an instance has to be made after the set-up whose
    // signals are not to count.
    explicit ModelActivity(QAbstractItemModel *model)
        : m_inserted(model, &QAbstractItemModel::rowsInserted)
        , m_removed(model, &QAbstractItemModel::rowsRemoved)
        , m_moved(model, &QAbstractItemModel::rowsMoved)
        , m_reset(model, &QAbstractItemModel::modelReset)
        , m_data(model, &QAbstractItemModel::dataChanged)
    {
    }
    int count() const
    {
        return m_inserted.count() + m_removed.count() + m_moved.count() + m_reset.count() + m_data.count();
    }

private:
    QSignalSpy m_inserted, m_removed, m_moved, m_reset, m_data;
};

}

class TestFeedSharingManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display with its window manager (scripts/test.sh)");
        QVERIFY(firstScreen());
    }

    void init()
    {
        // Runs before each test function and each data row. The settings object is shared by the
        // whole process, so a choice left by one test would otherwise be found by the next.
        ApplicationSettingsManager::instance()->remove(defaultKey);
        ApplicationSettingsManager::instance()->remove(lastKey);
    }

    void modelsShowScreensWindowsAndCameras()
    {
        FeedSharingManager sharing;
        // A new manager lists nothing; the models fill with the first refresh().
        QCOMPARE(sharing.desktopListModel()->rowCount(), 0);

        ForeignWindow window("Share me");
        QTRY_VERIFY_WITH_TIMEOUT(refreshedUntil(sharing, window.id(), true), 15000);

        const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
        QAbstractTableModel *desktops = sharing.desktopListModel();
        QCOMPARE(ids(desktops).size(), screens.size());

        // Roles are the description's properties, numbered after objectName.
        const QHash<int, QByteArray> roles = desktops->roleNames();
        // A role is the property's index plus Qt::UserRole + 1: objectName has index 0, so
        // captureID, name and type follow at + 2, + 3 and + 4.
        QCOMPARE(roles.value(Qt::UserRole + 1), QByteArray("objectName"));
        QCOMPARE(roles.value(Qt::UserRole + 2), QByteArray("captureID"));
        QCOMPARE(roles.value(Qt::UserRole + 3), QByteArray("name"));
        QCOMPARE(roles.value(Qt::UserRole + 4), QByteArray("type"));
        QCOMPARE(desktops->headerData(0, Qt::Horizontal).toString(), QStringLiteral("CaptureInfo"));
        const QModelIndex first = desktops->index(0, 0);
        QCOMPARE(desktops->data(first, Qt::UserRole + 2).toString(), screens.first()->captureID());
        QCOMPARE(desktops->data(first, Qt::UserRole + 3).toString(), screens.first()->name());
        QCOMPARE(desktops->data(first, Qt::UserRole + 4).toInt(), int(CaptureInfo::Desktop));

        QAbstractTableModel *windows = sharing.windowListModel();
        const int row = ids(windows).indexOf(window.id());
        QCOMPARE(windows->data(windows->index(row, 0), Qt::UserRole + 3).toString(), QStringLiteral("Share me"));
        QCOMPARE(windows->data(windows->index(row, 0), Qt::UserRole + 4).toInt(), int(CaptureInfo::Window));

        // No capture device on the test machine: an empty list, not a failure.
        QCOMPARE(sharing.cameraListModel()->rowCount(), 0);

        // The "all" model holds the same objects as the others, not copies.
        const QStringList all = ids(sharing.allCapturesListModel());
        QCOMPARE(all.size(), desktops->rowCount() + windows->rowCount());
        QVERIFY(all.contains(window.id()));
        // Compares object pointers; equal identifiers would not tell a shared object from a copy.
        QVERIFY(listModel(sharing.allCapturesListModel())->objects().contains(listModel(desktops)->object(0)));

        // The models are the manager's for its whole life.
        QCOMPARE(sharing.windowListModel()->parent(), &sharing);
        QCOMPARE(sharing.property("allCapturesListModel").value<QAbstractTableModel *>(),
                 sharing.allCapturesListModel());
    }

    void refreshUpdatesRowsInPlace()
    {
        FeedSharingManager sharing;
        ForeignWindow first("First window");
        ForeignWindow second("Second window");
        QTRY_VERIFY_WITH_TIMEOUT(refreshedUntil(sharing, first.id(), true), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(refreshedUntil(sharing, second.id(), true), 15000);

        // Nothing changed on the display: no view hears about anything.
        {
            // Made after both windows are listed, so their own insertions are not counted. The
            // block ends the spies before the display changes below.
            ModelActivity windows(sharing.windowListModel());
            ModelActivity all(sharing.allCapturesListModel());
            ModelActivity desktops(sharing.desktopListModel());
            sharing.refresh();
            sharing.refresh();
            QCOMPARE(windows.count(), 0);
            QCOMPARE(all.count(), 0);
            QCOMPARE(desktops.count(), 0);
        }

        const QStringList windowsBefore = ids(sharing.windowListModel());
        const QStringList allBefore = ids(sharing.allCapturesListModel());
        // A QPointer watches the description without owning it, so it can turn null at the end,
        // once the models and the capture manager have let go.
        QPointer<QObject> firstObject = listModel(sharing.windowListModel())->object(windowsBefore.indexOf(first.id()));

        // One window goes and one comes: the rest keep their order, the new one goes last in both
        // models whatever its place in the capture manager's lists.
        ForeignWindow third("Third window");
        first.close();
        QTRY_VERIFY_WITH_TIMEOUT(refreshedUntil(sharing, third.id(), true), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(refreshedUntil(sharing, first.id(), false), 15000);

        // With rows A, first, second before, the expected rows are A, second, third: the old order
        // minus the closed window, with the new one appended.
        QStringList windowsExpected = windowsBefore;
        windowsExpected.removeAll(first.id());
        windowsExpected.append(third.id());
        QCOMPARE(ids(sharing.windowListModel()), windowsExpected);
        QStringList allExpected = allBefore;
        allExpected.removeAll(first.id());
        allExpected.append(third.id());
        QCOMPARE(ids(sharing.allCapturesListModel()), allExpected);

        // Nobody holds the closed window's description any more.
        QTRY_VERIFY(firstObject.isNull());
    }

    void choicesAreStoredByNameAndType()
    {
        const QSharedPointer<CaptureInfo> screen = firstScreen();
        ForeignWindow window("Last shared window");
        QSharedPointer<CaptureInfo> shared;
        // The assignment inside the condition keeps the description found by the last attempt. The
        // strong reference holds it for the pointer comparisons further down.
        QTRY_VERIFY_WITH_TIMEOUT((shared = windowWithId(window.id())), 15000);

        FeedSharingManager sharing;
        QSignalSpy defaultChanged(&sharing, &FeedSharingManager::defaultCaptureInfoChanged);
        QSignalSpy lastChanged(&sharing, &FeedSharingManager::lastCaptureInfoChanged);
        QCOMPARE(sharing.defaultCaptureInfo(), nullptr);

        sharing.setDefaultCaptureInfo(screen.data());
        QCOMPARE(sharing.defaultCaptureInfo(), screen.data());
        QCOMPARE(defaultChanged.count(), 1);
        // The type is stored as a number, 0 for a screen and 1 for a window. The identifier is
        // left out, so a later lookup has name and type to go by.
        QCOMPARE(settingValue(defaultKey).toString(),
                 QStringLiteral(R"({"name":"%1","type":0})").arg(screen->name()));

        // The same choice again, or none, changes and writes nothing.
        ApplicationSettingsManager::instance()->setValue(defaultKey, QStringLiteral("untouched"));
        // The marker just written went past the manager. Had one of the next three calls stored
        // something, the JSON of a choice would have replaced it.
        sharing.setDefaultCaptureInfo(screen.data());
        sharing.setProperty("defaultCaptureInfo", QVariant::fromValue<CaptureInfo *>(nullptr));
        sharing.setDefaultCaptureInfo(nullptr);
        QCOMPARE(sharing.defaultCaptureInfo(), screen.data());
        QCOMPARE(defaultChanged.count(), 1);
        QCOMPARE(settingValue(defaultKey).toString(), QStringLiteral("untouched"));
        sharing.setDefaultCaptureInfo(shared.data());
        sharing.setDefaultCaptureInfo(screen.data());
        QCOMPARE(defaultChanged.count(), 3);

        sharing.setLastCaptureInfo(shared.data());
        QCOMPARE(lastChanged.count(), 1);
        QCOMPARE(settingValue(lastKey).toString(), QStringLiteral(R"({"name":"Last shared window","type":1})"));

        // The settings file itself carries both, for the next run of the program.
        ApplicationSettingsManager::instance()->sync();
        // A QSettings of its own reads the store without going through ApplicationSettingsManager;
        // the sync() before it is what puts pending values there.
        QSettings store;
        QCOMPARE(store.value(lastKey).toString(), QStringLiteral(R"({"name":"Last shared window","type":1})"));

        // Another instance starts empty and finds both sources again from the settings.
        FeedSharingManager other;
        QSignalSpy otherDefault(&other, &FeedSharingManager::defaultCaptureInfoChanged);
        QSignalSpy otherLast(&other, &FeedSharingManager::lastCaptureInfoChanged);
        QCOMPARE(other.defaultCaptureInfo(), nullptr);
        other.loadCaptureInfoFromDefault();
        QCOMPARE(other.defaultCaptureInfo(), screen.data());
        QCOMPARE(other.lastCaptureInfo(), shared.data());
        QCOMPARE(otherDefault.count(), 1);
        QCOMPARE(otherLast.count(), 1);
        // Loading again finds the same two objects, so neither signal is sent a second time.
        other.loadCaptureInfoFromDefault();
        QCOMPARE(otherDefault.count(), 1);
        QCOMPARE(otherLast.count(), 1);

        // Once the window is gone its choice is not found: the property keeps what it had.
        window.close();
        // Asks the capture manager for the window, since shared still holds the old description
        // and says nothing about the display.
        QTRY_VERIFY_WITH_TIMEOUT(!windowWithId(window.id()), 15000);
        FeedSharingManager third;
        QSignalSpy thirdLast(&third, &FeedSharingManager::lastCaptureInfoChanged);
        // This gives the property something to keep, but it also stores the screen under lastKey.
        // The window's text therefore has to be written back after it, not before.
        third.setLastCaptureInfo(screen.data());
        ApplicationSettingsManager::instance()->setValue(lastKey, QStringLiteral(R"({"name":"Last shared window","type":1})"));
        third.loadCaptureInfoFromDefault();
        QCOMPARE(third.lastCaptureInfo(), screen.data());
        // The one signal is from setLastCaptureInfo(); the failed lookup sends none.
        QCOMPARE(thirdLast.count(), 1);
    }

    void descriptionsFromElsewhereAreStoredAsGiven()
    {
        // A description QML made up, naming no present source: kept and stored, but a new
        // instance finds nothing for it.
        auto *madeUp = new CaptureInfo(QStringLiteral("4294967295"), QStringLiteral("Nowhere \"quoted\""),
                                       CaptureInfo::Window);
        FeedSharingManager sharing;
        sharing.setDefaultCaptureInfo(madeUp);
        QCOMPARE(sharing.defaultCaptureInfo(), madeUp);
        // The quotes inside the name have to be escaped in the JSON, or the stored text could not
        // be parsed again.
        QCOMPARE(settingValue(defaultKey).toString(), QStringLiteral("{\"name\":\"Nowhere \\\"quoted\\\"\",\"type\":1}"));

        FeedSharingManager other;
        other.loadCaptureInfoFromDefault();
        QCOMPARE(other.defaultCaptureInfo(), nullptr);
    }

    void lastChoiceFallsBackToFirstScreen()
    {
        FeedSharingManager sharing;
        QSignalSpy lastChanged(&sharing, &FeedSharingManager::lastCaptureInfoChanged);
        // The getter finds the fallback itself. It is not a choice that was made, so it is neither
        // announced nor stored, and a second call gives the same object.
        CaptureInfo *last = sharing.lastCaptureInfo();
        QCOMPARE(last, firstScreen().data());
        QCOMPARE(sharing.lastCaptureInfo(), last);
        QCOMPARE(lastChanged.count(), 0);
        QVERIFY(settingValue(lastKey).isNull());
    }

    void storedChoiceLookup_data()
    {
        QTest::addColumn<QString>("stored");
        // A label, not a pointer: the rows are built before the test body opens its window, so
        // there is no description to point at yet.
        QTest::addColumn<QString>("found");

        const QString screen = firstScreen()->name();
        // The type is inserted as raw JSON, so a row can pass a number or a quoted text. Both
        // values go to one arg() call, which keeps a %2 in the name from being replaced.
        const auto object = [](const QString &name, const QString &type) {
            return QStringLiteral(R"({"name":"%1","type":%2})").arg(name, type);
        };
        QTest::newRow("window by title") << object(QStringLiteral("Lookup window"), QStringLiteral("1")) << "window";
        QTest::newRow("screen by name") << object(screen, QStringLiteral("0")) << "screen";
        // A missing type reads as 0, which is a screen.
        QTest::newRow("type missing") << QStringLiteral(R"({"name":"%1"})").arg(screen) << "screen";
        // The text form of a description's own JSON counts as a screen.
        QTest::newRow("window type as text") << object(QStringLiteral("Lookup window"), QStringLiteral("\"Window\"")) << "";
        // The text type counts as a screen here too, and a screen of this name exists. In the row
        // above, the same rule looks for a screen called Lookup window and finds none.
        QTest::newRow("screen type as text") << object(screen, QStringLiteral("\"Window\"")) << "screen";
        // The name is right but the type is neither 0 nor 1: a matching name alone is not enough.
        QTest::newRow("wrong type") << object(screen, QStringLiteral("2")) << "";
        QTest::newRow("unknown name") << object(QStringLiteral("No such source"), QStringLiteral("0")) << "";
        QTest::newRow("empty") << QString() << "";
        QTest::newRow("not json") << QStringLiteral("{name: broken") << "";
        QTest::newRow("array") << QStringLiteral(R"([{"name":"%1","type":0}])").arg(screen) << "";
        // Valid JSON with a usable type, but a name that is itself an object cannot match a
        // source.
        QTest::newRow("name not text") << QStringLiteral(R"({"name":{"x":1},"type":0})") << "";
    }

    void storedChoiceLookup()
    {
        QFETCH(QString, stored);
        QFETCH(QString, found);

        // The window is open for each row, so an empty result comes from the stored text and not
        // from a missing window.
        ForeignWindow window("Lookup window");
        QSharedPointer<CaptureInfo> shared;
        QTRY_VERIFY_WITH_TIMEOUT((shared = windowWithId(window.id())), 15000);
        const QSharedPointer<CaptureInfo> screen = firstScreen();
        CaptureInfo *expected = found == QLatin1String("window") ? shared.data()
            : found == QLatin1String("screen")                   ? screen.data()
                                                                 : nullptr;

        ApplicationSettingsManager::instance()->setValue(defaultKey, stored);
        FeedSharingManager sharing;
        QSignalSpy changed(&sharing, &FeedSharingManager::defaultCaptureInfoChanged);
        sharing.loadCaptureInfoFromDefault();
        QCOMPARE(sharing.defaultCaptureInfo(), expected);
        QCOMPARE(changed.count(), expected ? 1 : 0);
    }

    void qmlSeesTheListsAndChoices()
    {
        // Has to run before setData(), which compiles the document and resolves its import of
        // orbicasterbase.
        registerQmlTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // share() chooses the first screen and then assigns null, which has to leave that choice
        // in place. lastCaptureInfo is not set here, so its name comes from the fallback to the
        // first screen.
        component.setData(R"(
            import QtQml 2.15
            import orbicasterbase 1.0
            QtObject {
                property FeedSharingManager sharing: FeedSharingManager {}
                property int screens: 0
                property string firstScreen
                property string lastName
                function share() {
                    sharing.refresh()
                    screens = sharing.desktopListModel.rowCount()
                    firstScreen = sharing.desktopListModel.object(0).name
                    sharing.defaultCaptureInfo = sharing.desktopListModel.object(0)
                    sharing.defaultCaptureInfo = null
                    lastName = sharing.lastCaptureInfo.name
                }
            }
        )",
                          QUrl::fromLocalFile(QStringLiteral("sharing.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QVERIFY(QMetaObject::invokeMethod(root.get(), "share"));

        const QSharedPointer<CaptureInfo> screen = firstScreen();
        QCOMPARE(root->property("screens").toInt(), CaptureManager::Shared()->desktopCaptures().size());
        QCOMPARE(root->property("firstScreen").toString(), screen->name());
        QCOMPARE(root->property("lastName").toString(), screen->name());
        auto *sharing = root->property("sharing").value<FeedSharingManager *>();
        QVERIFY(sharing);
        QCOMPARE(sharing->defaultCaptureInfo(), screen.data());
        QCOMPARE(settingValue(defaultKey).toString(), QStringLiteral(R"({"name":"%1","type":0})").arg(screen->name()));

        // The engine lets go of its objects; the descriptions it saw were never its own.
        QPointer<CaptureInfo> seen(screen.data());
        root.reset();
        // Deletions put off with deleteLater() wait for an event loop, and none runs here; sending
        // them by hand carries them out before the check. Had the engine deleted the description,
        // seen would now be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(seen);
    }
};

ORBICASTER_TEST_MAIN(TestFeedSharingManager, QGuiApplication)

#include "tst_feedsharingmanager.moc"
