// A hub that asks for its password again in the middle of a cast, as a person at the laptop meets
// it: the real program on the test display, casting to a hub in a process of its own, which the
// test kills outright and starts again at the same address with another password, the way a
// restarted hub (or another one on that address) answers. Only keyboard and mouse input through
// the X server (XTest, by xdotool) drive the program. The cast and its bar must go at once, the
// main window come back with the password popup, empty, and the new password bring the session
// back as at its first connection, from which SHARE casts to the new hub. What the person saw is
// kept in the test's own folder.

#include "HubProcess.h"
#include "PersonAtScreen.h"
#include "ProgramLooks.h"
#include "ProgramProcess.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Person;
using namespace Looks;

namespace {

// A session comes up in seconds, but the suite runs in parallel on small machines and under
// AddressSanitizer.
constexpr int patience = 90000;
// Digits only: the password popup takes nothing else. Six each, so that a code left in the
// field would take no more digits and the new one could not be typed after it.
const QString firstPassword = QStringLiteral("731904");
const QString secondPassword = QStringLiteral("264815");
const QSize popupButton(110, 30);
const QSize boardButton(95, 25);

// The password popup's CONNECT button, in the middle of the window where the popup stands; the
// board's own buttons are all at its top.
QRect popupConnectButton(const QImage &window)
{
    const QRect middle(window.width() / 2 - 250, window.height() / 2 - 150, 500, 300);
    const QRect found = patchLike(window.copy(middle), primaryColour, popupButton);
    return found.isValid() ? found.translated(middle.topLeft()) : QRect();
}

// The board's SHARE button, sharp in the header's left third: not under a popup's blur.
QRect boardShareButton(const QImage &window)
{
    return patchLike(window.copy(0, 0, window.width() / 3, 60), primaryColour, boardButton);
}

}

class tst_HubAsksAgain : public QObject
{
    Q_OBJECT

    // A hub and the program, each with folders of the test's own; the program starts once the
    // hub is up, as it looks for the hub's services at its start.
    struct Road
    {
        explicit Road(const QString &prefix)
            : folders(prefix)
            , hub(std::make_unique<HubProcess>(QStringList {QStringLiteral("--password"), firstPassword},
                                               folders.folder("hub")))
        {
        }

        QByteArray diagnostics()
        {
            return (program ? program->diagnostics() : QByteArray("not started")) + "\nprogram log:\n" + log().toUtf8()
                + "\nhub:\n" + hub->transcript();
        }

        QString log() const { return Program::readText(Program::logPath(folders.home())); }
        bool heard(const QString &text) const { return log().contains(text); }
        QImage look() const { return grab(window); }

        const Program::RunFolders folders;
        std::unique_ptr<HubProcess> hub;
        std::unique_ptr<Program::Process> program;
        QString window;
    };

    void keep(Road &road, const QImage &image, const char *name)
    {
        image.save(road.folders.folder("screenshots") + QLatin1Char('/') + QLatin1String(name));
    }

    // A control found the same at two looks a moment apart has finished arriving: clicked while
    // a popup still unfolds, the click would land beside it.
    static QRect steady(const std::function<QRect()> &find)
    {
        QRect last;
        QDeadlineTimer deadline(patience);
        while (!deadline.hasExpired()) {
            const QRect now = find();
            if (now.isValid() && now == last)
                return now;
            last = now;
            QTest::qWait(250);
        }
        return QRect();
    }

    bool barShown(Road &road) { return !windowsOf(road.program->pid(), QStringLiteral("Screen Share")).isEmpty(); }

    bool mainWindowShown(Road &road)
    {
        return Program::toolOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), road.window})
            .contains(QStringLiteral("Map State: IsViewable"));
    }

    // The window the keyboard types into, as the X server has it.
    bool windowActive(Road &road)
    {
        const QString active = Program::toolOutput(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed();
        return !active.isEmpty() && active.toULongLong() == road.window.toULongLong(nullptr, 0);
    }

    // From the login page to the board: the person types the hub's address and its password.
    void walkToBoard(Road &road)
    {
        QVERIFY(road.folders.isValid());
        WAIT_VERIFY2(road.hub->ready(), road.hub->transcript().constData(), patience);
        road.program = std::make_unique<Program::Process>(road.folders.environment(), road.folders.home(), QStringList());
        QVERIFY2(road.program->waitForWindow(), road.program->diagnostics().constData());
        road.window = road.program->windowId();
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), road.window}));
        // The login page, with the keyboard in the key field.
        QVERIFY2(steady([&] { return patchLike(road.look(), disabledPrimaryColour, QSize(110, 35)); }).isValid(),
                 "no login page");
        QVERIFY(typeText(HubProcess::address()));
        const HubAsking asking = connectUntilTheHubAsks(road.folders.home(), patience);
        if (!asking.asked)
            QFAIL(Waiting::told(asking.why, road.diagnostics(), __FILE__, __LINE__).constData());
        QVERIFY2(steady([&] { return popupConnectButton(road.look()); }).isValid(), "no password popup");
        QVERIFY(typeText(firstPassword));
        QVERIFY(pressKey(QStringLiteral("Return")));
        WAIT_VERIFY2(road.hub->heardFromClient(), road.diagnostics().constData(), patience);
        QVERIFY2(steady([&] { return boardShareButton(road.look()); }).isValid(), road.diagnostics().constData());
    }

    // SHARE on the board and Share in the picker: the hub decodes the first screen and the bar is
    // at the top of the screen.
    void castFromTheBoard(Road &road)
    {
        const QRect share = steady([&] { return boardShareButton(road.look()); });
        QVERIFY2(share.isValid(), "no SHARE button on the board");
        QVERIFY(clickAt(windowGeometry(road.window).origin + share.center()));
        // The picker opens with the first screen chosen.
        const QRect shareNow = steady([&] { return patchLike(road.look(), secondaryColour, QSize(90, 30)); });
        QVERIFY2(shareNow.isValid(), "no Share button in the picker");
        QVERIFY(clickAt(windowGeometry(road.window).origin + shareNow.center()));
        WAIT_VERIFY2(!road.hub->videoReports().isEmpty(), road.diagnostics().constData(), patience);
        WAIT_VERIFY2(barShown(road), road.diagnostics().constData(), patience);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (HubProcess::address().isEmpty() || qEnvironmentVariableIsEmpty("ORBICASTER_TEST_AMQP_HOST")
            || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
    }

    void castEndsAndThePasswordIsAskedAgain()
    {
        Road road(QStringLiteral("orbicaster-asksagain"));
        walkToBoard(road);
        if (QTest::currentTestFailed())
            return;
        castFromTheBoard(road);
        if (QTest::currentTestFailed())
            return;
        WAIT_VERIFY2(!mainWindowShown(road), "the main window stays in the way of the cast", patience);

        // The hub goes and another answers at its address, asking for another password.
        QVERIFY(road.hub->killOutright());
        QElapsedTimer since;
        since.start();
        road.hub = std::make_unique<HubProcess>(QStringList {QStringLiteral("--password"), secondPassword},
                                                road.folders.folder("hub-again"));
        WAIT_VERIFY2(road.hub->ready(), road.hub->transcript().constData(), patience);
        qInfo("the hub was back at its address after %lld ms", since.elapsed());

        // The cast and its bar go, and the main window is back with the password popup.
        QVERIFY2(Waiting::holdsWithin([&] { return !barShown(road); }, patience), "the share bar stays");
        QVERIFY2(Waiting::holdsWithin([&] { return mainWindowShown(road); }, patience), "the main window stays away");
        WAIT_VERIFY2(road.heard(QStringLiteral("the hub asks for the password again")),
                     road.diagnostics().constData(), patience);
        const QRect asked = steady([&] { return popupConnectButton(road.look()); });
        const QImage popup = road.look();
        keep(road, popup, "password-asked-again.png");
        QVERIFY2(asked.isValid(), "no password popup in the window");
        QVERIFY2(!boardShareButton(popup).isValid(), "the board shows sharp beside the popup");
        // Asked afresh: the popup blames nobody.
        QVERIFY2(warningInk(popup.copy(asked.adjusted(-120, -90, 240, 10))) < 10, "the popup speaks of a refused password");

        // The window takes the keyboard, and the new password typed straight into the popup brings
        // the session back on the board.
        WAIT_VERIFY2(windowActive(road), road.diagnostics().constData(), patience);
        QVERIFY(typeText(secondPassword));
        QVERIFY(pressKey(QStringLiteral("Return")));
        WAIT_VERIFY2(road.hub->heardFromClient(), road.diagnostics().constData(), patience);
        const QRect share = steady([&] { return boardShareButton(road.look()); });
        keep(road, road.look(), "board-again.png");
        QVERIFY2(share.isValid(), road.diagnostics().constData());
        QVERIFY(!popupConnectButton(road.look()).isValid());
        QVERIFY2(!road.heard(QStringLiteral("the hub did not accept the password")), road.diagnostics().constData());

        // SHARE casts to the new hub.
        castFromTheBoard(road);
        if (QTest::currentTestFailed())
            return;
        WAIT_VERIFY2(road.hub->videoReports().size() >= 2
                                      && road.hub->videoReports().last().frames > road.hub->videoReports().first().frames,
                     road.diagnostics().constData(), patience);
        QVERIFY2(!road.heard(QStringLiteral("ending the session")), road.diagnostics().constData());

        // The bar closed ends the cast and brings the main window back, which then closes.
        const QStringList bars = windowsOf(road.program->pid(), QStringLiteral("Screen Share"));
        QVERIFY(!bars.isEmpty());
        QVERIFY(ChildProcess::run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), bars.first()}).succeeded());
        WAIT_VERIFY(mainWindowShown(road), patience);
        QVERIFY(road.program->closeWindow());
        QVERIFY2(road.program->waitForEnd(), road.diagnostics().constData());
        QVERIFY2(road.program->endedWith(0), road.diagnostics().constData());
        const QStringList complaints = Program::qmlComplaints(road.log());
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    tst_HubAsksAgain test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hubasksagain.moc"
