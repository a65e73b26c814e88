// Touch back: which pointer actions each hub request makes, where on the cast source they land,
// and when the component refuses to act. The actions are recorded by a synthesiser of the test
// where only the order matters; geometry and double clicks run against the test display.

#include "AbstractTouchBack.h"
#include "ApplicationSettingsManager.h"
#include "AttemptFailure.h"
#include "CaptureInfo.h"
#include "CaptureManager.h"
#include "LogCapture.h"
#include "MessageEnvelope.h"
#include "OrbicasterClientManager.h"
#include "PointerSynthesizer.h"
#include "PointerTargetWindow.h"
#include "TestEnvironment.h"
#include "TouchBack.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <QtTest>

#include <memory>

namespace {

const QString hubIdentifier = QStringLiteral("touch-hub");

class RecordingPointer : public PointerSynthesizer
{
public:
    explicit RecordingPointer(QStringList *actions)
        : m_actions(actions)
    {
    }
    void setPos(int x, int y) override { m_actions->append(QStringLiteral("pos %1,%2").arg(x).arg(y)); }
    void clickLeft() override { m_actions->append(QStringLiteral("clickLeft")); }
    void clickRight() override { m_actions->append(QStringLiteral("clickRight")); }
    void pressLeft() override { m_actions->append(QStringLiteral("pressLeft")); }
    void releaseLeft() override { m_actions->append(QStringLiteral("releaseLeft")); }

private:
    QStringList *m_actions;
};

QVariantMap request(const QString &name, double x, double y, const QString &sender = QString())
{
    QVariantMap msg {{QStringLiteral("request"), name},
                     {QStringLiteral("data"), QVariantMap {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}}}};
    if (!sender.isEmpty())
        msg.insert(MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("identifier"), sender}});
    return msg;
}

}

class TestTouchBack : public QObject
{
    Q_OBJECT

    OrbicasterClientManager *m_manager = nullptr;
    QStringList m_actions;
    std::unique_ptr<OCC::TouchBack> m_touchBack;

    // The hub's first word opens the session the component answers for.
    void hubSpeaks()
    {
        m_manager->handleMessage({{MessageEnvelope::metaKey, QVariantMap {{QStringLiteral("identifier"), hubIdentifier},
                                                                          {QStringLiteral("request"), QStringLiteral("hello")}}}});
        QCOMPARE(m_manager->hubIdentifier(), hubIdentifier);
    }

    bool hasDisplay() const { return !qEnvironmentVariableIsEmpty("DISPLAY"); }

private Q_SLOTS:
    void initTestCase() { m_manager = OrbicasterClientManager::instance(); }

    void init()
    {
        hubSpeaks();
        m_actions.clear();
        m_touchBack = std::make_unique<OCC::TouchBack>(std::make_unique<RecordingPointer>(&m_actions));
        m_touchBack->setEnabled(true);
        m_touchBack->setScreenGeometry(QRect(1920, 0, 1280, 1024));
    }

    void cleanup()
    {
        m_touchBack.reset();
        m_manager->disconnectConnection();
    }

    void requestsMakeTheirActions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("actions");
        const QString at = QStringLiteral("pos 2560,256");
        QTest::newRow("click") << "clickRequest" << QStringList {at, "clickLeft"};
        QTest::newRow("double click is the second click of a pair") << "doubleClickRequest" << QStringList {at, "clickLeft"};
        QTest::newRow("right click") << "rightClickRequest" << QStringList {at, "clickRight"};
        QTest::newRow("drag begin") << "dragBeginRequest" << QStringList {at, "pressLeft"};
        QTest::newRow("drag move") << "dragMoveRequest" << QStringList {at};
        QTest::newRow("drag end without a begin still releases") << "dragEndRequest" << QStringList {"releaseLeft"};
        QTest::newRow("character") << "characterRequest" << QStringList {};
        QTest::newRow("scroll") << "scrollRequest" << QStringList {};
        QTest::newRow("unknown") << "pinchRequest" << QStringList {};
    }

    void requestsMakeTheirActions()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, actions);
        m_touchBack->handleMessage(request(name, 0.5, 0.25));
        QCOMPARE(m_actions, actions);
    }

    void coordinatesStayOnTheTarget_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QPoint>("expected");
        const QRect right(1920, 0, 1280, 1024);
        const QRect full(0, 0, 1920, 1080);
        const QRect leftOfPrimary(-1280, -200, 1280, 1024);
        QTest::newRow("middle of a screen to the right") << right << 0.5 << 0.25 << QPoint(2560, 256);
        QTest::newRow("top-left corner") << right << 0.0 << 0.0 << QPoint(1920, 0);
        QTest::newRow("just short of the right edge truncates") << full << 0.9999 << 0.0 << QPoint(1919, 0);
        QTest::newRow("the right edge itself stays on the screen") << full << 1.0 << 1.0 << QPoint(1919, 1079);
        QTest::newRow("beyond the right and bottom") << right << 3.5 << 1.2 << QPoint(3199, 1023);
        QTest::newRow("left of and above the target") << right << -0.5 << -2.0 << QPoint(1920, 0);
        QTest::newRow("screen left of the primary") << leftOfPrimary << 0.5 << 0.5 << QPoint(-640, 312);
        QTest::newRow("huge fraction") << full << 1e300 << -1e300 << QPoint(1919, 0);
    }

    void coordinatesStayOnTheTarget()
    {
        QFETCH(QRect, geometry);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QPoint, expected);
        m_touchBack->setScreenGeometry(geometry);
        m_touchBack->handleMessage(request(QStringLiteral("dragMoveRequest"), x, y));
        QCOMPARE(m_actions, QStringList {QStringLiteral("pos %1,%2").arg(expected.x()).arg(expected.y())});
    }

    void missingCoordinatesReadAsZero()
    {
        m_touchBack->handleMessage({{QStringLiteral("request"), QStringLiteral("clickRequest")}});
        QCOMPARE(m_actions, (QStringList {QStringLiteral("pos 1920,0"), QStringLiteral("clickLeft")}));
    }

    // Each request it does not act on is said in the log, so that a hub's click that came to
    // nothing can be told from one the desktop lost.
    void refusesWhenItMayNotAct()
    {
        const QVariantMap click = request(QStringLiteral("clickRequest"), 0.5, 0.5);
        LogCapture said({TryingAgain::pointerRequestDropped});

        // A request that names the hub itself is fine; anyone else is not.
        m_touchBack->handleMessage(request(QStringLiteral("clickRequest"), 0.5, 0.5, hubIdentifier));
        QCOMPARE(m_actions.size(), 2);
        QVERIFY(said.lines().isEmpty());
        m_actions.clear();
        m_touchBack->handleMessage(request(QStringLiteral("clickRequest"), 0.5, 0.5, QStringLiteral("intruder")));
        QVERIFY(m_actions.isEmpty());
        QCOMPARE(said.lines().size(), 1);

        m_touchBack->setEnabled(false);
        m_touchBack->handleMessage(click);
        QVERIFY(m_actions.isEmpty());
        QCOMPARE(said.lines().size(), 2);
        m_touchBack->setEnabled(true);

        m_touchBack->setScreenGeometry(QRect());
        m_touchBack->handleMessage(click);
        m_touchBack->setScreenGeometry(QRect(0, 0, 1920, 0));
        m_touchBack->handleMessage(click);
        QVERIFY(m_actions.isEmpty());
        QCOMPARE(said.lines().size(), 4);
        m_touchBack->setScreenGeometry(QRect(0, 0, 1920, 1080));

        // Once the session is over, what still arrives from it is not acted on.
        m_manager->disconnectConnection();
        m_touchBack->handleMessage(click);
        m_touchBack->handleMessage(request(QStringLiteral("dragEndRequest"), 0, 0));
        QVERIFY(m_actions.isEmpty());
        QCOMPARE(said.lines().size(), 6);

        // Nor is anything done without a display to drive the pointer on.
        OCC::TouchBack blind(std::unique_ptr<PointerSynthesizer>{});
        blind.setEnabled(true);
        blind.handleMessage(click);
        QCOMPARE(said.lines().size(), 7);
    }

    void preferenceIsStoredAtOnce()
    {
        QSignalSpy changed(m_touchBack.get(), &OCC::AbstractTouchBack::enabledChanged);
        m_touchBack->setEnabled(true);
        QCOMPARE(changed.count(), 0);
        m_touchBack->setEnabled(false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ApplicationSettingsManager::instance()->value(QStringLiteral("touchControlEnabled")), QVariant(false));
        QVERIFY(!OCC::TouchBack(std::unique_ptr<PointerSynthesizer>()).enabled());
        m_touchBack->setEnabled(true);
        QVERIFY(OCC::TouchBack(std::unique_ptr<PointerSynthesizer>()).enabled());
    }

    // The cast screen is found by its own identity; a cast window is pointed at within itself,
    // and follows the window when it moves; a capture-card input leaves the target alone.
    void targetFollowsTheCastSource()
    {
        if (!hasDisplay())
            QSKIP("needs the test display (scripts/test.sh)");
        const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
        QVERIFY(!screens.isEmpty());
        m_touchBack->setScreenGeometry(QRect());
        m_touchBack->setCaptureInfo(screens.first().data());
        QCOMPARE(m_touchBack->screenGeometry(), QGuiApplication::primaryScreen()->geometry());

        PointerTargetWindow window(QRect(300, 200, 400, 300));
        QVERIFY(window.showAndWait());
        CaptureInfo windowCapture(QString::number(window.winId()), QStringLiteral("target"), CaptureInfo::Window);
        m_touchBack->setCaptureInfo(&windowCapture);
        QTRY_COMPARE(m_touchBack->screenGeometry(), window.geometry());
        m_touchBack->handleMessage(request(QStringLiteral("dragMoveRequest"), 0.5, 0.5));
        QCOMPARE(m_actions.last(), QStringLiteral("pos %1,%2").arg(window.x() + 200).arg(window.y() + 150));

        window.setPosition(500, 400);
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry().topLeft(), QPoint(500, 400), 20000);
        const auto cornerLandsAt = [this](const QString &expected) {
            m_touchBack->handleMessage(request(QStringLiteral("dragMoveRequest"), 0, 0));
            return m_actions.last() == expected;
        };
        QTRY_VERIFY_WITH_TIMEOUT(cornerLandsAt(QStringLiteral("pos 500,400")), 20000);

        CaptureInfo card(QStringLiteral("/dev/video9"), QStringLiteral("card"), CaptureInfo::Hardline);
        const QRect before = m_touchBack->screenGeometry();
        m_touchBack->setCaptureInfo(&card);
        m_touchBack->setCaptureInfo(nullptr);
        QCOMPARE(m_touchBack->screenGeometry(), before);

        // A screen that is not attached (any more) gives no target at all.
        CaptureInfo gone(QStringLiteral("987654"), QStringLiteral("gone"), CaptureInfo::Desktop);
        m_touchBack->setCaptureInfo(&gone);
        QCOMPARE(m_touchBack->screenGeometry(), QRect());
    }

    // On the real desktop: a hub's double tap (a click request, then a double-click request) is
    // one double click for the window under it, never three clicks.
    void doubleClickReachesAWindow()
    {
        if (!hasDisplay())
            QSKIP("needs the test display (scripts/test.sh)");
        OCC::TouchBack touchBack;
        touchBack.setEnabled(true);
        const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
        QVERIFY(!screens.isEmpty());
        touchBack.setCaptureInfo(screens.first().data());
        const QRect screen = touchBack.screenGeometry();
        QVERIFY(!screen.isEmpty());

        PointerTargetWindow window(QRect(screen.width() / 4, screen.height() / 4, screen.width() / 2, screen.height() / 2));
        QVERIFY(window.showAndWait());
        const QPoint middle = screen.topLeft() + QPoint(screen.width() / 2, screen.height() / 2);
        QTRY_VERIFY_WITH_TIMEOUT(window.geometry().contains(middle), 20000);
        const auto hoverThenCheck = [&touchBack, &window](double at) {
            touchBack.handleMessage(request(QStringLiteral("dragMoveRequest"), at, at));
            return window.hovered();
        };
        QTRY_VERIFY_WITH_TIMEOUT(hoverThenCheck(0.45) || hoverThenCheck(0.55), 60000);
        // On a loaded machine the window manager now and then swallows a click of the pair (it
        // takes clicks for focus and raising before the window sees them): a few tries, each of
        // which must be exactly one double click if both clicks arrive, and none of which the
        // touch back may have dropped a request of.
        LogCapture said({TryingAgain::pointerRequestDropped});
        bool doubleClicked = false;
        for (int attempt = 0; attempt < 6 && !doubleClicked; ++attempt) {
            QVERIFY(QTest::qWaitForWindowActive(&window, 20000));
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
            window.seen.clear();
            said.clear();
            touchBack.handleMessage(request(QStringLiteral("clickRequest"), 0.5, 0.5));
            touchBack.handleMessage(request(QStringLiteral("doubleClickRequest"), 0.5, 0.5));
            const TryingAgain::Failure dropped = TryingAgain::droppedPointerRequests(said.lines());
            QVERIFY2(!dropped.happened(),
                     qPrintable(QStringLiteral("the touch back dropped a request of the double tap: ") + dropped.what));
            const bool released =
                QTest::qWaitFor([&window] { return window.count(QEvent::MouseButtonRelease, Qt::LeftButton) >= 2; }, 5000);
            // Time for a third click, should one come.
            QTest::qWait(500);
            QVERIFY2(window.count(QEvent::MouseButtonPress, Qt::LeftButton) <= 2, qPrintable(window.describe()));
            if (released && window.count(QEvent::MouseButtonRelease, Qt::LeftButton) == 2) {
                QVERIFY2(window.count(QEvent::MouseButtonDblClick, Qt::LeftButton) == 1, qPrintable(window.describe()));
                doubleClicked = true;
            } else {
                qWarning("double click not seen whole although the touch back dropped no request, trying again: %s",
                         qPrintable(window.describe()));
            }
        }
        QVERIFY2(doubleClicked, qPrintable(window.describe()));
        QCOMPARE(QCursor::pos(), screen.topLeft() + QPoint(screen.width() / 2, screen.height() / 2));
    }
};

ORBICASTER_TEST_MAIN(TestTouchBack, QGuiApplication)
#include "tst_touchback.moc"
