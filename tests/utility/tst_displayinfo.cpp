/*
 * Compares the display info objects with what QScreen reports, at rest and while the size of a
 * real X screen changes. ScreenModeSwitch changes that size by running the xrandr tool and puts
 * the old mode back, at the latest in its destructor. Without DISPLAY the whole class is skipped;
 * without xrandr, or when the server refuses the new mode, just the resize case is.
 */
#include "ScreenDisplayInfo.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScopedPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Without a display the xcb platform would abort before any test runs; offscreen lets the
// test start and skip.
const bool platformChosen = [] {
    // This runs during static initialisation, before main() creates the application object that
    // reads QT_QPA_PLATFORM. Setting it in a test function would be too late.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

// Switches one RandR output of the X server to a mode of the given size and back. Xvfb offers
// only its start-up size, so the mode is added for the test and removed again afterwards.
class ScreenModeSwitch
{
public:
    // Tries the switch at once; the caller then asks switched() and, if that is false, error().
    // For a size of 640x480 the added mode is called "orbicaster-test-640x480".
    ScreenModeSwitch(const QString &output, const QSize &size)
        : m_output(output)
        , m_mode(QStringLiteral("orbicaster-test-%1x%2").arg(size.width()).arg(size.height()))
    {
        // Recorded before anything is changed, because restore() needs it. If it is empty, nothing
        // has been touched and restore() has nothing to undo.
        m_originalMode = currentMode();
        if (m_originalMode.isEmpty()) {
            m_error = QStringLiteral("xrandr shows no current mode for output ") + output;
            return;
        }
        const int w = size.width();
        const int h = size.height();
        // The server ignores the timings; xrandr only wants them ordered. A mode left behind by
        // an aborted run makes these two fail, which the switch below tolerates.
        xrandr({QStringLiteral("--newmode"), m_mode, QStringLiteral("60"), QString::number(w),
                QString::number(w + 8), QString::number(w + 16), QString::number(w + 24), QString::number(h),
                QString::number(h + 1), QString::number(h + 2), QString::number(h + 3)});
        xrandr({QStringLiteral("--addmode"), m_output, m_mode});
        // Only this call decides success. The two before it may fail when the mode already exists.
        m_switched = xrandr({QStringLiteral("--output"), m_output, QStringLiteral("--mode"), m_mode});
        if (!m_switched)
            m_error = QStringLiteral("the X server refused the mode switch: ") + m_lastError;
    }

    ~ScreenModeSwitch() { restore(); }

    bool switched() const { return m_switched; }
    QString error() const { return m_error; }

    // Takes effect once: it clears m_originalMode, so the destructor's call after an explicit one
    // returns false and runs nothing. The order matters, as a mode can't be removed while in use:
    // first switch away, then detach it from the output, then delete it. The result covers the
    // switch back, not the clean-up.
    bool restore()
    {
        if (m_originalMode.isEmpty())
            return false;
        const bool restored = xrandr({QStringLiteral("--output"), m_output, QStringLiteral("--mode"), m_originalMode});
        xrandr({QStringLiteral("--delmode"), m_output, m_mode});
        xrandr({QStringLiteral("--rmmode"), m_mode});
        m_originalMode.clear();
        return restored;
    }

private:
    // Returns true only if the tool ended normally with exit code 0. A tool that can't be started,
    // or that runs longer than 10 seconds, takes the first exit. m_lastError is replaced on every
    // call, so it has to be read before the next one.
    bool xrandr(const QStringList &arguments, QByteArray *output = nullptr)
    {
        QProcess process;
        process.start(QStringLiteral("xrandr"), arguments);
        if (!process.waitForFinished(10000)) {
            m_lastError = process.errorString();
            return false;
        }
        m_lastError = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // The mode marked '*' in the list under "<output> connected".
    QString currentMode()
    {
        QByteArray text;
        if (!xrandr({QStringLiteral("--query")}, &text))
            return QString();
        bool inOutput = false;
        for (const QByteArray &line : text.split('\n')) {
            // Lines without indentation start a new section. The text " connected", with its
            // leading space, rules out "disconnected" as well as longer output names that begin
            // the same way.
            if (!line.startsWith(' ')) {
                inOutput = line.startsWith(m_output.toUtf8() + " connected");
                continue;
            }
            // A line such as "   1280x1024     60.00*+" is reduced to its first word, "1280x1024".
            if (inOutput && line.contains('*'))
                return QString::fromUtf8(line.simplified().split(' ').value(0));
        }
        return QString();
    }

    QString m_output;
    QString m_mode;
    QString m_originalMode;
    QString m_error;
    QString m_lastError;
    bool m_switched = false;
};

}

class TestDisplayInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void primaryDisplayDescribesPrimaryScreen();
    void noScreenDescribesNothing();
    void frameFollowsScreenResize();
};

// A skip in initTestCase() makes Qt Test skip every test function of the class.
void TestDisplayInfo::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (DISPLAY)");
    QVERIFY(QGuiApplication::primaryScreen());
}

// primaryDisplay() hands out a new object without a parent on each call, so the caller owns it and
// has to delete it; the scoped pointers do that here.
void TestDisplayInfo::primaryDisplayDescribesPrimaryScreen()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    QScopedPointer<DisplayInfo> first(DisplayInfo::primaryDisplay());
    QScopedPointer<DisplayInfo> second(DisplayInfo::primaryDisplay());
    QVERIFY(first && second);
    QVERIFY(first.data() != second.data());
    QVERIFY(!first->parent() && !second->parent());

    auto *screenInfo = qobject_cast<ScreenDisplayInfo *>(first.data());
    QVERIFY(screenInfo);
    QCOMPARE(screenInfo->screen(), primary);
    QCOMPARE(first->frame(), primary->geometry());
    QVERIFY(!first->frame().isEmpty());
    QCOMPARE(first->physicalDotsPerInch(), primary->physicalDotsPerInch());
    QVERIFY(first->physicalDotsPerInch() > 0);

    // QML reaches the frame through the meta-object, and both objects answer on their own.
    QRect invoked;
    QVERIFY(QMetaObject::invokeMethod(second.data(), "frame", Q_RETURN_ARG(QRect, invoked)));
    QCOMPARE(invoked, primary->geometry());
    // Deleting one object must leave the other working, so they can't share state that the first
    // one owns.
    first.reset();
    QCOMPARE(second->frame(), primary->geometry());
}

void TestDisplayInfo::noScreenDescribesNothing()
{
    // The same state a removed screen leaves behind: the guarded pointer is null.
    ScreenDisplayInfo info(nullptr);
    QCOMPARE(info.frame(), QRect());
    QCOMPARE(info.physicalDotsPerInch(), 0.0);
}

// Halves the screen, waits for both objects to report it, then restores the mode and waits for the
// original frame.
void TestDisplayInfo::frameFollowsScreenResize()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        QSKIP("xrandr is not installed");

    QScreen *primary = QGuiApplication::primaryScreen();
    const QRect original = primary->geometry();
    QScopedPointer<DisplayInfo> info(DisplayInfo::primaryDisplay());
    QScopedPointer<DisplayInfo> other(DisplayInfo::primaryDisplay());
    QSignalSpy changed(info.data(), &DisplayInfo::frameChanged);
    QSignalSpy otherChanged(other.data(), &DisplayInfo::frameChanged);

    // QScreen::geometry() is in device-independent pixels, while xrandr works in device pixels.
    // With a ratio of 2, a geometry of 640x512 is a mode of 1280x1024; half of that is 640x512,
    // and the frame expected below is 320x256.
    const QSize devicePixels = original.size() * primary->devicePixelRatio();
    const QSize smaller(devicePixels.width() / 2, devicePixels.height() / 2);
    ScreenModeSwitch modeSwitch(primary->name(), smaller);
    if (!modeSwitch.switched())
        QSKIP(qPrintable(modeSwitch.error()));

    // A switch can cause more than one signal, so the last one counts. The wait runs the event
    // loop, without which the change would not arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty() && changed.last().at(0).toRect().size() != original.size(), 10000);
    const QRect resized = changed.last().at(0).toRect();
    QCOMPARE(resized.size(), smaller / primary->devicePixelRatio());
    QCOMPARE(info->frame(), resized);
    QTRY_VERIFY_WITH_TIMEOUT(!otherChanged.isEmpty() && otherChanged.last().at(0).toRect() == resized, 10000);

    QVERIFY(modeSwitch.restore());
    QTRY_COMPARE_WITH_TIMEOUT(changed.last().at(0).toRect(), original, 10000);
    QCOMPARE(info->frame(), original);
}

ORBICASTER_TEST_MAIN(TestDisplayInfo, QGuiApplication)
#include "tst_displayinfo.moc"
