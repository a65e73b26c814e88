// The window modifier as the application window's QML uses it, in a real window on the test
// display: hiding and showing act on the window, and so does leading it to a size in steps and
// fitting it to what its screen has room for; the chrome settings only keep their values. A
// window manager that keeps the window's size costs the interface one frame's wait, and the size
// is asked of the display the window is on.

#include "ChildProcess.h"
#include "LogCapture.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "SystemWindowModifier.h"
#include "TestEnvironment.h"
#include "Waiting.h"
#include "WindowBackground.h"
#include "WindowSizeOnDisplay.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const char windowQml[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import SystemWindowModifier 1.0

Window {
    id: root
    width: 320
    height: 200
    visible: true
    property int lastDarkMode: -1
    property bool animating: false

    // Something that moves: frames keep coming while it does.
    Rectangle {
        width: 40
        height: 40
        color: "steelblue"
        RotationAnimation on rotation {
            running: root.animating
            loops: Animation.Infinite
            from: 0
            to: 360
            duration: 1000
        }
    }

    SystemWindowModifier {
        objectName: "modifier"
        darkMode: SystemWindowModifier.Auto
        onDarkModeChanged: root.lastDarkMode = value
    }
}
)";

// A panel along the foot of a screen, as a dock or a task bar: it reserves its height of the
// screen's available area for as long as it is there. The window manager takes the reservation
// from the panel's window (_NET_WM_STRUT_PARTIAL).
class ScreenPanel
{
public:
    ScreenPanel(QScreen *screen, int height)
    {
        m_window.setScreen(screen);
        m_window.setFlags(Qt::FramelessWindowHint);
        m_window.setGeometry(QRect(screen->geometry().bottomLeft() - QPoint(0, 9), QSize(10, 10)));
        m_window.show();
        const QRect whole = screen->geometry();
        const QString strut = QStringLiteral("0,0,0,%1,0,0,0,0,0,0,%2,%3")
                                  .arg(height).arg(whole.left()).arg(whole.right());
        m_reserved = ChildProcess::run(QStringLiteral("xprop"),
                                       {QStringLiteral("-id"), QString::number(m_window.winId()), QStringLiteral("-f"),
                                        QStringLiteral("_NET_WM_STRUT_PARTIAL"), QStringLiteral("32c"),
                                        QStringLiteral("-set"), QStringLiteral("_NET_WM_STRUT_PARTIAL"), strut})
                         .succeeded();
    }

    bool reserved() const { return m_reserved; }

private:
    QWindow m_window;
    bool m_reserved = false;
};

}

class TestSystemWindowModifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        // For the spies on darkModeChanged; QML takes the enum as it is.
        qRegisterMetaType<SystemWindowModifier::DarkMode>();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get());
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/window.qml")));
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 20000));
        m_modifier = m_window->findChild<SystemWindowModifier *>(QStringLiteral("modifier"));
        QVERIFY(m_modifier);
        // QWindow::size() answers with a size asked for at once, before the window manager has
        // applied it; its signals say what the window manager did.
        m_reported = m_window->size();
        connect(m_window.get(), &QWindow::widthChanged, this, [this](int width) { m_reported.setWidth(width); });
        connect(m_window.get(), &QWindow::heightChanged, this, [this](int height) { m_reported.setHeight(height); });
    }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        const QStringList warnings = m_warnings->take();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void hidesAndShowsTheWindow()
    {
        QSignalSpy hiddenChanged(m_modifier, &SystemWindowModifier::hiddenChanged);
        m_modifier->setProperty("hidden", true);
        QVERIFY(!m_window->isVisible());
        WAIT_VERIFY(!m_window->isExposed(), 20000);
        m_modifier->setProperty("hidden", true);
        QCOMPARE(hiddenChanged.count(), 1);
        QCOMPARE(hiddenChanged.at(0).at(0).toBool(), true);

        m_modifier->setProperty("hidden", false);
        QVERIFY(m_window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 20000));
        QCOMPARE(hiddenChanged.count(), 2);
        QCOMPARE(hiddenChanged.at(1).at(0).toBool(), false);
    }

    void chromeSettingsKeepState_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("value");

        QTest::newRow("titleBarHidden") << QByteArray("titleBarHidden") << QVariant(false) << QVariant(true);
        QTest::newRow("blurred") << QByteArray("blurred") << QVariant(false) << QVariant(true);
        QTest::newRow("expandedHeaderHeight") << QByteArray("expandedHeaderHeight") << QVariant(0) << QVariant(50);
        QTest::newRow("darkMode") << QByteArray("darkMode") << QVariant(int(SystemWindowModifier::Auto))
                                  << QVariant(int(SystemWindowModifier::ForceDark));
        QTest::newRow("isDarkMode") << QByteArray("isDarkMode") << QVariant(false) << QVariant(true);
    }

    // Each change is signalled once with the new value, and the window stays shown.
    void chromeSettingsKeepState()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, initial);
        QFETCH(QVariant, value);

        const QMetaObject *type = m_modifier->metaObject();
        const QMetaProperty meta = type->property(type->indexOfProperty(property));
        QVERIFY(meta.hasNotifySignal());
        QSignalSpy changed(m_modifier, meta.notifySignal());

        QCOMPARE(m_modifier->property(property).toInt(), initial.toInt());
        QVERIFY(m_modifier->setProperty(property, value));
        QCOMPARE(m_modifier->property(property).toInt(), value.toInt());
        QVERIFY(m_modifier->setProperty(property, value));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), value.toInt());
        QVERIFY(m_modifier->setProperty(property, initial));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toInt(), initial.toInt());

        if (property == "darkMode")
            QCOMPARE(m_window->property("lastDarkMode").toInt(), initial.toInt());
        QVERIFY(m_window->isVisible());
    }

    void darkModeIsTakenBack()
    {
        QSignalSpy darkChanged(m_modifier, &SystemWindowModifier::isDarkModeChanged);
        m_modifier->setProperty("isDarkMode", true);
        QCOMPARE(darkChanged.count(), 1);

        QVERIFY(QMetaObject::invokeMethod(m_modifier, "windowDidUpdate"));
        QCOMPARE(m_modifier->isDarkMode(), false);
        QCOMPARE(darkChanged.count(), 2);
        QCOMPARE(darkChanged.at(1).at(0).toBool(), false);

        m_modifier->windowDidUpdate();
        QCOMPARE(darkChanged.count(), 2);
        QCOMPARE(m_modifier->windowIsInDarkMode(), false);
    }

    void resizesTheWindowInSteps_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<bool>("shown");

        QTest::newRow("grows") << QSize(320, 200) << QSize(900, 600) << true;
        QTest::newRow("shrinks") << QSize(900, 600) << QSize(400, 300) << true;
        QTest::newRow("grows while hidden") << QSize(320, 200) << QSize(900, 600) << false;
    }

    // The window is led to the size in steps, each side only ever towards its end: both sides go
    // in one request, as one side at a time would take the other back to a size already passed.
    // A hidden window takes the size at once. Asked again after the window was resized
    // otherwise, it goes back to the size; once there, it is left to whoever resizes it next.
    void resizesTheWindowInSteps()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(bool, shown);
        const int velocity = 400;

        resizeByHand(from);
        if (!shown) {
            m_modifier->setProperty("hidden", true);
            WAIT_VERIFY(!m_window->isExposed(), 20000);
        }
        // The window system need not tell a hidden window its size: what it was asked it has.
        const auto size = [&] { return shown ? m_reported : m_window->size(); };
        QSignalSpy resizing(m_modifier, &SystemWindowModifier::resizingChanged);
        QList<QSize> sizes;
        const auto record = [&] {
            if (sizes.isEmpty() || sizes.constLast() != size())
                sizes << size();
        };
        connect(m_window.get(), &QWindow::widthChanged, this, record);
        connect(m_window.get(), &QWindow::heightChanged, this, record);
        // Slow enough that the way takes more than a second: a step covers what the time since the
        // one before allows, so a busy machine's late frame makes a longer step, and only a stall
        // of more than a second could leave no step between the first and the last.
        QVERIFY(QMetaObject::invokeMethod(m_modifier, "resizeWindow", Q_ARG(int, to.width()), Q_ARG(int, to.height()),
                                          Q_ARG(int, velocity)));
        // On its way until the window has the whole size, and only then.
        QVERIFY(!resizing.isEmpty());
        QCOMPARE(resizing.at(0).at(0).toBool(), true);
        WAIT_COMPARE(size(), to, 20000);
        WAIT_COMPARE(resizing.count(), 2, 20000);
        QCOMPARE(resizing.at(1).at(0).toBool(), false);
        QTest::qWait(300);
        QCOMPARE(size(), to);
        QCOMPARE(resizing.count(), 2);

        QSize previous = from;
        for (const QSize &size : qAsConst(sizes)) {
            const auto towards = [](int before, int now, int end) {
                return before <= end ? before <= now && now <= end : end <= now && now <= before;
            };
            QVERIFY2(towards(previous.width(), size.width(), to.width())
                         && towards(previous.height(), size.height(), to.height()),
                     qPrintable(QStringLiteral("%1x%2 after %3x%4")
                                    .arg(size.width()).arg(size.height()).arg(previous.width()).arg(previous.height())));
            previous = size;
        }
        if (shown)
            QVERIFY2(sizes.size() >= 3, qPrintable(QString::number(sizes.size())));
        else
            QCOMPARE(sizes.size(), 1);

        m_window->resize(from);
        WAIT_COMPARE(size(), from, 20000);
        QVERIFY(QMetaObject::invokeMethod(m_modifier, "resizeWindow", Q_ARG(int, to.width()), Q_ARG(int, to.height()),
                                          Q_ARG(int, velocity)));
        WAIT_COMPARE(size(), to, 20000);

        // There, the size is the window's: resized by the person, it keeps what it was given.
        WAIT_VERIFY(!m_modifier->resizing(), 5000);
        m_window->resize(from);
        WAIT_COMPARE(size(), from, 20000);
        QTest::qWait(300);
        QCOMPARE(size(), from);
    }

    void fitsTheAvailableArea_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");
        // openbox's frame: a border of one point and a title bar.
        const QRect small(0, 0, 1280, 720);
        QTest::newRow("fits") << QRect(100, 100, 600, 700) << QRect(0, 0, 1920, 1080) << QRect(100, 100, 600, 700);
        QTest::newRow("board on a small screen") << QRect(0, 0, 1300, 800) << small << QRect(1, 21, 1278, 696);
        QTest::newRow("login page on a small screen") << QRect(300, 21, 600, 700) << small << QRect(300, 21, 600, 696);
        QTest::newRow("runs off the right and the foot") << QRect(1000, 500, 600, 400) << small << QRect(679, 317, 600, 400);
        QTest::newRow("runs off the left and the top") << QRect(-50, -10, 600, 400) << small << QRect(1, 21, 600, 400);
        QTest::newRow("screen with a panel at the top") << QRect(0, 0, 1300, 800) << QRect(0, 30, 1280, 690)
                                                        << QRect(1, 51, 1278, 666);
        QTest::newRow("second screen") << QRect(1200, 50, 1300, 800) << QRect(1280, 0, 1024, 768)
                                       << QRect(1281, 21, 1022, 744);
        QTest::newRow("no room for the frame") << QRect(5, 5, 300, 200) << QRect(0, 0, 2, 20) << QRect(5, 5, 300, 200);
    }

    // The window and its frame within the available area: moved as little as it needs, and
    // shrunk only where it is larger.
    void fitsTheAvailableArea()
    {
        QFETCH(QRect, geometry);
        QFETCH(QRect, available);
        QFETCH(QRect, fitted);
        QCOMPARE(SystemWindowModifier::fitInto(geometry, available, QMargins(1, 21, 1, 3)), fitted);
    }

    void followsWhatTheScreenHasRoomFor_data()
    {
        QTest::addColumn<QSize>("ledTo");
        QTest::addColumn<QSize>("sizedTo");
        QTest::newRow("led to a size") << QSize(900, 700) << QSize();
        QTest::newRow("led, then sized smaller by the person") << QSize(900, 700) << QSize(500, 300);
        QTest::newRow("sized by the person, larger than what is left") << QSize() << QSize(800, 700);
    }

    // A panel takes the lower part of the screen: the window, with its frame, keeps within what
    // is left, shrunk only where it runs over; the panel gone, it has the size it was led to
    // again, or the one the person gave it since.
    void followsWhatTheScreenHasRoomFor()
    {
        QFETCH(QSize, ledTo);
        QFETCH(QSize, sizedTo);

        QScreen *screen = m_window->screen();
        QVERIFY(screen);
        const QRect whole = screen->availableGeometry();
        m_window->setPosition(whole.topLeft() + QPoint(100, 200));
        WAIT_COMPARE(m_window->position(), whole.topLeft() + QPoint(100, 200), 20000);
        if (ledTo.isValid()) {
            QVERIFY(QMetaObject::invokeMethod(m_modifier, "resizeWindow", Q_ARG(int, ledTo.width()),
                                              Q_ARG(int, ledTo.height()), Q_ARG(int, 2000)));
            WAIT_COMPARE(m_reported, ledTo, 20000);
            WAIT_VERIFY(!m_modifier->resizing(), 20000);
        }
        if (sizedTo.isValid())
            resizeByHand(sizedTo);
        const QSize size = sizedTo.isValid() ? sizedTo : ledTo;

        {
            // Half the screen is as much as the window manager lets a panel take.
            ScreenPanel panel(screen, whole.height() / 2 - 20);
            QVERIFY(panel.reserved());
            WAIT_VERIFY(screen->availableGeometry().height() < whole.height(), 20000);
            const QRect left = screen->availableGeometry();
            const QMargins frame = m_window->frameMargins();
            const QSize fitted = size.boundedTo(left.marginsRemoved(frame).size());
            keepsSize(fitted);
            if (QTest::currentTestFailed())
                return;
            WAIT_VERIFY2(left.contains(m_window->frameGeometry()),
                         qPrintable(QStringLiteral("the framed window at %1,%2 runs over the %3x%4 left at %5,%6")
                                        .arg(m_window->frameGeometry().x()).arg(m_window->frameGeometry().y())
                                        .arg(left.width()).arg(left.height()).arg(left.x()).arg(left.y())),
                         20000);
        }
        WAIT_COMPARE(screen->availableGeometry(), whole, 20000);
        keepsSize(size);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(whole.contains(m_window->frameGeometry()));
    }

    // The window manager keeps a maximized window's size, so a step towards another size is never
    // taken, while something animates and frames keep coming. One frame waits for the step (and
    // with it the interface thread, which waits for the frame's synchronization), no other frame
    // does, and the resizer gives up after its stall turns however many frames are drawn.
    void aKeptSizeCostsOneWait()
    {
        m_window->setProperty("animating", true);
        m_window->showMaximized();
        WAIT_VERIFY(m_window->windowStates() & Qt::WindowMaximized, 20000);
        WAIT_VERIFY(m_reported.width() > 320 && m_reported.height() > 200, 20000);
        // The window manager may take more than one turn to maximize it.
        const auto keepsItsSize = [this] {
            const QSize before = m_reported;
            QTest::qWait(500);
            return m_reported == before;
        };
        WAIT_VERIFY(keepsItsSize(), 20000);
        const QSize maximized = m_reported;

        LogCapture log;
        // The interface thread waits for each frame's synchronization: a frame's wait for a step
        // holds it there. Timed on the render thread, by handlers made before the resizer's own;
        // what they write outlives this function, as a frame may be under way as it ends.
        struct FrameWatch
        {
            std::atomic<int> frames {0};
            QElapsedTimer syncTime;
            QMutex mutex;
            QList<qint64> syncsHeld;
        };
        const auto watch = std::make_shared<FrameWatch>();
        const QList<QMetaObject::Connection> watching {
            connect(m_window.get(), &QQuickWindow::beforeSynchronizing, this, [watch] { watch->syncTime.start(); },
                    Qt::DirectConnection),
            connect(m_window.get(), &QQuickWindow::afterSynchronizing, this,
                    [watch] {
                        const qint64 took = watch->syncTime.elapsed();
                        if (took >= 400) {
                            QMutexLocker lock(&watch->mutex);
                            watch->syncsHeld << took;
                        }
                    },
                    Qt::DirectConnection),
            connect(m_window.get(), &QQuickWindow::frameSwapped, this, [watch] { ++watch->frames; },
                    Qt::DirectConnection)};
        // And as the interface sees it, a busy machine's own pauses included: said, not checked.
        QList<qint64> held;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&] {
            const qint64 gap = sinceTick.restart();
            if (gap >= 400)
                held << gap;
        });
        sinceTick.start();
        ticker.start();

        QSignalSpy resizing(m_modifier, &SystemWindowModifier::resizingChanged);
        const QSize other = maximized - QSize(200, 150);
        QVERIFY(QMetaObject::invokeMethod(m_modifier, "resizeWindow", Q_ARG(int, other.width()),
                                          Q_ARG(int, other.height()), Q_ARG(int, 400)));
        QVERIFY(!resizing.isEmpty());
        QCOMPARE(resizing.at(0).at(0).toBool(), true);
        const auto heldSoFar = [watch] {
            QMutexLocker lock(&watch->mutex);
            return QByteArray::number(watch->syncsHeld.size()) + " frames held of " + QByteArray::number(watch->frames);
        };
        WAIT_VERIFY2(!m_modifier->resizing(), heldSoFar(), 30000);
        ticker.stop();
        for (const QMetaObject::Connection &connection : watching)
            disconnect(connection);
        QCOMPARE(m_reported, maximized);

        const QStringList lines = log.lines();
        const auto indexOf = [&lines](const char *start) {
            QList<int> found;
            for (int i = 0; i < lines.size(); ++i) {
                if (lines.at(i).startsWith(QLatin1String(start)))
                    found << i;
            }
            return found;
        };
        const QList<int> waits = indexOf("Window resizer: the window manager has not taken a step");
        const QList<int> ends = indexOf("Window resizer: the window stays at");
        const QString said = lines.join(QLatin1Char('\n'));
        QVERIFY2(waits.size() <= 1, qPrintable(said));
        QCOMPARE(ends.size(), 1);
        QVERIFY2(waits.isEmpty() || waits.first() < ends.first(), qPrintable(said));
        const auto listed = [](const QList<qint64> &times) {
            QString text;
            for (qint64 time : times)
                text += QStringLiteral(" %1 ms").arg(time);
            return text.isEmpty() ? QStringLiteral(" never") : text;
        };
        QList<qint64> syncsHeld;
        {
            QMutexLocker lock(&watch->mutex);
            syncsHeld = watch->syncsHeld;
        }
        const int frames = watch->frames;
        QVERIFY2(syncsHeld.size() <= 1, qPrintable(QStringLiteral("frames held:%1").arg(listed(syncsHeld))));
        // The resizer gave up while frames were coming, not for want of them.
        QVERIFY2(frames >= 10, qPrintable(QString::number(frames)));
        qInfo("%d frames, %d of them waited for the step; synchronizations held:%s; the interface was held:%s",
              frames, int(waits.size()), qPrintable(listed(syncsHeld)), qPrintable(listed(held)));
    }

    // The application's -display argument names the display its windows are on, whatever the
    // environment says: the window's size is asked there, and its background set there. Run again
    // in a process of its own whose environment names a display that does not exist.
    void asksTheDisplayTheWindowIsOn()
    {
        const QByteArray expected = qgetenv("ORBICASTER_WINDOW_DISPLAY");
        if (expected.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            const QString display = environment.value(QStringLiteral("DISPLAY"));
            QVERIFY(!display.isEmpty());
            environment.insert(QStringLiteral("ORBICASTER_WINDOW_DISPLAY"), display);
            environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4093"));
            const ChildProcess::Result result = ChildProcess::run(
                QCoreApplication::applicationFilePath(),
                {QStringLiteral("-display"), display, QStringLiteral("asksTheDisplayTheWindowIsOn")}, 120000,
                environment);
            QVERIFY2(result.succeeded(), (result.output + result.errorOutput).constData());
            QVERIFY2(result.output.contains("PASS   : TestSystemWindowModifier::asksTheDisplayTheWindowIsOn()"),
                     result.output.constData());
            return;
        }
        QCOMPARE(WindowSizeOnDisplay::applicationDisplayName(), expected);
        const std::unique_ptr<WindowSizeOnDisplay> display = WindowSizeOnDisplay::open();
        QVERIFY(display);
        QCOMPARE(display->size(m_window->winId()), m_reported * m_window->devicePixelRatio());
        LogCapture log;
        WindowBackground::apply(m_window.get(), QColor(Qt::red));
        QVERIFY2(!log.lines().filter(QStringLiteral("Window background: #ff0000 on window")).isEmpty(),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

private:
    // The window comes to the size and stays there: a fit the screen's change set off has been
    // taken to its end.
    void keepsSize(const QSize &size)
    {
        WAIT_COMPARE(m_reported, size, 20000);
        WAIT_VERIFY(!m_modifier->resizing(), 20000);
        QTest::qWait(500);
        QCOMPARE(m_reported, size);
        QVERIFY(!m_modifier->resizing());
    }

    // The person sizes the window, and the window manager applies it.
    void resizeByHand(const QSize &size)
    {
        m_window->resize(size);
        WAIT_COMPARE(m_reported, size, 20000);
    }

    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    SystemWindowModifier *m_modifier = nullptr;
    QSize m_reported;
};

ORBICASTER_TEST_MAIN(TestSystemWindowModifier, QGuiApplication)

#include "tst_systemwindowmodifier.moc"
