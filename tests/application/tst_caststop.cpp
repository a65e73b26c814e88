// A cast stopped against a hub of another make, as a person meets it: the real program on the
// test display, the hub role in a process of its own that answers the heartbeat and the stop's
// renegotiation as such a hub does (the video section the laptop's offer rejected kept in its
// BUNDLE group, with a port and "a=inactive"), and nothing but keyboard and mouse input through the X server (XTest, by
// xdotool). Once the share bar is closed the board is back, clear of "Connecting...", and stays
// so: a minute later the session is whole (heartbeats answered, nothing said of a lost
// connection), and SHARE casts again. What the person saw is saved into the test's folder, or into
// ORBICASTER_SCREENSHOT_DIR when that is set.

#include "HubProcess.h"
#include "PersonAtScreen.h"
#include "ProgramLooks.h"
#include "ProgramProcess.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QtTest>

#include <memory>

using namespace Person;
using namespace Looks;

namespace {

// A session comes up in seconds, but the suite runs in parallel on small machines and under
// AddressSanitizer.
constexpr int patience = 90000;
// How long the whole session is watched after the stop: longer than the program's wait for a
// lost hub, and than the 25 s after which a refused answer ended the session.
constexpr int watchMs = 60000;
const QString hubPassword = QStringLiteral("604127");
// The password popup's CONNECT button, in the lower half of the window (the login page has its
// own in the upper quarter).
bool passwordPopupUp(const QImage &window)
{
    const QRect button = patchLike(window.copy(0, window.height() / 2, window.width(), window.height() / 2),
                                   primaryColour, QSize(110, 30));
    return button.isValid();
}

// The board's SHARE button, in the header's left third; none when a popup covers the board.
QRect shareButton(const QImage &board)
{
    return patchLike(board.copy(0, 0, board.width() / 3, 60), primaryColour, QSize(95, 25));
}

}

class tst_CastStop : public QObject
{
    Q_OBJECT

    struct Road
    {
        explicit Road(const QString &prefix)
            : folders(prefix)
            , hub({QStringLiteral("--password"), hubPassword, QStringLiteral("--keep-rejected-sections"),
                   QStringLiteral("--heartbeat")},
                  folders.folder("hub"))
        {
        }

        QString log() const { return Program::readText(Program::logPath(folders.home())); }
        bool heard(const QString &text) const { return log().contains(text); }
        QByteArray diagnostics()
        {
            return (program ? program->diagnostics() : QByteArray("not started")) + "\nprogram log:\n" + log().toUtf8()
                + "\nhub:\n" + hub.transcript();
        }
        // Into ORBICASTER_SCREENSHOT_DIR when set, else the test's own folder.
        void keep(const QImage &image, const QString &name) const
        {
            const QString folder = qEnvironmentVariableIsEmpty("ORBICASTER_SCREENSHOT_DIR")
                ? folders.folder("screenshots")
                : QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
            QDir().mkpath(folder);
            image.save(folder + QLatin1Char('/') + name);
        }

        const Program::RunFolders folders;
        HubProcess hub;
        std::unique_ptr<Program::Process> program;
        QString window;
    };

    // The login page, the hub's address, its password: the board.
    void walkToBoard(Road &road)
    {
        QVERIFY(road.folders.isValid());
        WAIT_VERIFY2(road.hub.ready(), road.hub.transcript().constData(), patience);
        road.program = std::make_unique<Program::Process>(road.folders.environment(), road.folders.home(), QStringList());
        QVERIFY2(road.program->waitForWindow(), road.program->diagnostics().constData());
        const QString window = road.window = road.program->windowId();
        WAIT_VERIFY(windowGeometry(window).size == QSize(600, 700), Program::startTimeoutMs);
        const QSize loginSize = windowGeometry(window).size;
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        WAIT_VERIFY(looksDrawn(grab(window))
                                     && patchLike(grab(window), disabledPrimaryColour, QSize(110, 35)).isValid(),
                    Program::startTimeoutMs);
        QVERIFY(typeText(HubProcess::address()));
        WAIT_VERIFY(patchLike(grab(window), primaryColour, QSize(110, 35)).isValid(), Program::startTimeoutMs);
        const HubAsking asking = connectUntilTheHubAsks(road.folders.home(), patience);
        if (!asking.asked)
            QFAIL(Waiting::told(asking.why, road.diagnostics(), __FILE__, __LINE__).constData());
        // The popup takes the keyboard once it stands over the page.
        WAIT_VERIFY(passwordPopupUp(grab(window)), patience);
        QVERIFY(typeText(hubPassword));
        QVERIFY(pressKey(QStringLiteral("Return")));
        WAIT_VERIFY2(road.hub.heardFromClient(), road.diagnostics().constData(), patience);
        WAIT_VERIFY2(windowGeometry(window).size.width() > loginSize.width(), road.diagnostics().constData(),
                     patience);
        WAIT_VERIFY2(shareButton(grab(window)).isValid(), road.diagnostics().constData(), patience);
    }

    // SHARE on the board and Share in the picker: the hub decodes the cast, and the bar is up.
    // Returns the bar.
    QString share(Road &road)
    {
        const QString window = road.window;
        const QRect button = shareButton(grab(window));
        if (!button.isValid()) {
            QTest::qFail("no SHARE button on the board", __FILE__, __LINE__);
            return {};
        }
        road.hub.forgetVideoReports();
        clickAt(windowGeometry(window).origin + button.center());
        // The picker opens with the first screen chosen.
        QRect shareNow;
        if (!Waiting::holdsWithin([&] { return (shareNow = standingPickerShare(window)).isValid(); }, patience)) {
            QTest::qFail("no Share button in the picker", __FILE__, __LINE__);
            return {};
        }
        clickAt(windowGeometry(window).origin + shareNow.center());
        const auto decoding = [&road] {
            const QList<HubProcess::VideoReport> reports = road.hub.videoReports();
            return reports.size() >= 2 && reports.last().frames > reports.first().frames;
        };
        if (!Waiting::holdsWithin(decoding, patience)) {
            QTest::qFail(road.diagnostics().constData(), __FILE__, __LINE__);
            return {};
        }
        QStringList bars;
        if (!Waiting::holdsWithin([&] { return !(bars = windowsOf(road.program->pid(), QStringLiteral("Screen Share"))).isEmpty(); },
                                  patience)) {
            QTest::qFail("no share bar", __FILE__, __LINE__);
            return {};
        }
        return bars.first();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (HubProcess::address().isEmpty() || qEnvironmentVariableIsEmpty("ORBICASTER_TEST_AMQP_HOST")
            || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
    }

    void sessionStaysWholeAfterTheBarIsClosed()
    {
        Road road(QStringLiteral("orbicaster-caststop"));
        walkToBoard(road);
        if (QTest::currentTestFailed())
            return;
        const QString window = road.window;
        const QString bar = share(road);
        if (QTest::currentTestFailed())
            return;

        // The bar closed as any window is closed ends the cast; the hub answers the laptop's
        // offer as a hub of another make does.
        const int logAtStop = road.log().size();
        QVERIFY(ChildProcess::run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), bar}).succeeded());
        WAIT_VERIFY2(road.hub.transcript().contains("\nkept "), road.diagnostics().constData(), patience);
        WAIT_VERIFY(windowsOf(road.program->pid(), QStringLiteral("Screen Share")).isEmpty(), patience);
        WAIT_VERIFY(Program::toolOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
                                     .contains(QStringLiteral("Map State: IsViewable")),
                    patience);

        // The board comes back clear, and stays clear for the whole minute.
        QImage board;
        const bool clear = Waiting::holdsWithin([&] { return shareButton(board = grab(window)).isValid(); }, patience);
        road.keep(board, QStringLiteral("board-after-stop.png"));
        QVERIFY2(clear, road.diagnostics().constData());
        const int pingsBefore = road.hub.requestCount(QStringLiteral("heartbeatPing"));
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < watchMs) {
            QTest::qWait(2000);
            board = grab(window);
            if (!shareButton(board).isValid()) {
                road.keep(board, QStringLiteral("board-covered.png"));
                QFAIL(qPrintable(QStringLiteral("the board is covered %1 ms after the stop\n").arg(watched.elapsed())
                                 + QString::fromUtf8(road.diagnostics())));
            }
        }
        road.keep(board, QStringLiteral("board-a-minute-later.png"));
        // Nothing said at the window's foot, heartbeats going and answered, nothing lost.
        QVERIFY2(warningInk(board.copy(0, board.height() - 120, board.width(), 120)) < 10, "a text at the window's foot");
        // Going: pings came during the minute and still come after it. How many is the machine's
        // business: a busy one sends them late, and so fewer.
        const int pingsAfter = road.hub.requestCount(QStringLiteral("heartbeatPing"));
        QVERIFY2(pingsAfter > pingsBefore, road.diagnostics().constData());
        WAIT_VERIFY2(road.hub.requestCount(QStringLiteral("heartbeatPing")) > pingsAfter, road.diagnostics().constData(),
                     patience);
        const QString log = road.log().mid(logAtStop);
        QVERIFY2(!log.contains(QStringLiteral("to come back")) && !log.contains(QStringLiteral("was lost")),
                 road.diagnostics().constData());
        QVERIFY2(!log.contains(QStringLiteral("refused the")), road.diagnostics().constData());

        // SHARE casts again, and the hub decodes it.
        const QString again = share(road);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(ChildProcess::run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), again}).succeeded());
        WAIT_VERIFY(windowsOf(road.program->pid(), QStringLiteral("Screen Share")).isEmpty(), patience);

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
    tst_CastStop test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_caststop.moc"
