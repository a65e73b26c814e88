// A hub that goes away, as a person at the laptop meets it: the real program on the test display,
// a hub in a process of its own that the test kills outright or stops dead, and nothing but
// keyboard and mouse input through the X server (XTest, by xdotool). The hub goes while its
// password popup is up, after the password was typed and before the board, and in the middle of
// a cast; once it comes back in time. Whatever waited on a hub that stays away (the password
// popup, "Connecting...", the share bar) goes once the session's own wait is over, the login page
// is back and the user is told why, naming the hub; a hub back in time keeps its session. What
// the person sees is saved as screenshots; with ORBICASTER_SCREENSHOT_DIR set they go there
// (scripts/screenshots.sh makes the README's pictures this way), else into the test's own folder.

#include "HubProcess.h"
#include "PersonAtScreen.h"
#include "ProgramLooks.h"
#include "ProgramProcess.h"
#include "Waiting.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Person;
using namespace Looks;

namespace {

// A session comes up in seconds, but the suite runs in parallel on small machines and under
// AddressSanitizer.
constexpr int patience = 90000;
// How long the program waits for a lost hub to come back (the session manager's
// hubLossPatienceMs), and what a loaded machine may add to it before the screens follow.
constexpr int hubLossPatience = 20500;
constexpr int hubLossPatienceSeconds = hubLossPatience / 1000;
// The program writes its log out every three seconds: a line it wrote is in the file within this,
// however loaded the machine.
constexpr int logWrittenOutMs = 30000;
const QString hubPassword = QStringLiteral("731904");

bool loginPageInView(const QImage &window)
{
    return patchLike(window, disabledPrimaryColour, QSize(110, 35)).isValid();
}

bool mapped(const QString &windowId)
{
    return Program::toolOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId})
        .contains(QStringLiteral("Map State: IsViewable"));
}

}

class tst_HubLoss : public QObject
{
    Q_OBJECT

    QString m_shots;
    QString m_looks;

    // A picture for the README, when the test makes them.
    void save(const QImage &image, const char *name)
    {
        QVERIFY2(!image.isNull(), name);
        QVERIFY2(image.save(m_shots + QLatin1Char('/') + QLatin1String(name)), name);
    }

    // Kept with the test's folders for a failure's look, not among the README's pictures.
    void keep(const QImage &image, const char *name)
    {
        image.save(m_looks + QLatin1Char('/') + QLatin1String(name));
    }

    // A hub and the program, each with folders of the test's own; the program starts once the
    // hub is up, as it looks for the hub's services at its start.
    struct Road
    {
        explicit Road(const QString &prefix)
            : folders(prefix)
            , hub({QStringLiteral("--password"), hubPassword}, folders.folder("hub"))
        {
        }

        QByteArray diagnostics()
        {
            return (program ? program->diagnostics() : QByteArray("not started")) + "\nprogram log:\n"
                + log().toUtf8() + "\nhub:\n" + hub.transcript();
        }

        QString log() const { return Program::readText(Program::logPath(folders.home())); }
        bool heard(const QString &text) const { return log().contains(text); }

        const Program::RunFolders folders;
        HubProcess hub;
        std::unique_ptr<Program::Process> program;
        QString window;
        QSize loginSize;
    };

    // The login page with the hub's address typed into its key field.
    void typeTheAddress(Road &road)
    {
        QVERIFY(road.folders.isValid());
        m_shots = qEnvironmentVariableIsEmpty("ORBICASTER_SCREENSHOT_DIR")
            ? road.folders.folder("screenshots")
            : QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        QDir().mkpath(m_shots);
        m_looks = road.folders.folder("screenshots");
        WAIT_VERIFY2(road.hub.ready(), road.hub.transcript().constData(), patience);
        road.program = std::make_unique<Program::Process>(road.folders.environment(), road.folders.home(), QStringList());
        QVERIFY2(road.program->waitForWindow(), road.program->diagnostics().constData());
        const QString window = road.window = road.program->windowId();
        WAIT_VERIFY(windowGeometry(window).size == QSize(600, 700), Program::startTimeoutMs);
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        QImage login;
        WAIT_VERIFY(looksDrawn(login = stillPicture(window)) && loginPageInView(login), Program::startTimeoutMs);
        road.loginSize = windowGeometry(window).size;

        // Into the key field left of CONNECT, which takes the address once it is whole.
        const QRect connect = patchLike(login, disabledPrimaryColour, QSize(110, 35));
        QVERIFY2(connect.isValid(), "no CONNECT button on the login page");
        QVERIFY(clickAt(windowGeometry(window).origin + QPoint(connect.left() - 10 - 125, connect.center().y())));
        QVERIFY(typeText(HubProcess::address()));
        WAIT_VERIFY(patchLike(grab(window), primaryColour, QSize(110, 35)).isValid(), Program::startTimeoutMs);
    }

    // From the login page to the hub's password popup: the person types the hub's address.
    void walkToPassword(Road &road)
    {
        typeTheAddress(road);
        if (QTest::currentTestFailed())
            return;
        const HubAsking asking = connectUntilTheHubAsks(road.folders.home(), patience);
        if (!asking.asked)
            QFAIL(Waiting::told(asking.why, road.diagnostics(), __FILE__, __LINE__).constData());
        // The popup stands over the page, which shows only blurred behind it, and has the keyboard.
        QImage asked;
        WAIT_VERIFY2(!loginPageInView(asked = stillPicture(road.window)) && passwordPopupShown(asked),
                     road.diagnostics().constData(), patience);
    }

    // On to the board with the right password.
    void walkToBoard(Road &road)
    {
        walkToPassword(road);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(typeText(hubPassword));
        QVERIFY(pressKey(QStringLiteral("Return")));
        WAIT_VERIFY2(road.hub.heardFromClient(), road.diagnostics().constData(), patience);
        WAIT_VERIFY2(windowGeometry(road.window).size.width() > road.loginSize.width(),
                     road.diagnostics().constData(), patience);
        WAIT_VERIFY2(boardShown(stillPicture(road.window)), road.diagnostics().constData(), patience);
    }

    // From the board, SHARE and the picker's Share: the hub decodes the first screen, and the bar
    // is at the top of the screen. Returns the bar.
    QString startSharing(Road &road)
    {
        const QString window = road.window;
        QRect share;
        Waiting::holdsWithin(
            [&] {
                const QImage board = stillPicture(window);
                share = patchLike(board.copy(0, 0, board.width() / 3, 60), primaryColour, QSize(95, 25));
                return share.isValid();
            },
            patience);
        if (!share.isValid()) {
            QTest::qFail("no SHARE button on the board", __FILE__, __LINE__);
            return {};
        }
        if (!clickAt(windowGeometry(window).origin + share.center()))
            return {};
        QRect shareNow;
        // The picker opens with the first screen chosen.
        if (!Waiting::holdsWithin([&] { return (shareNow = standingPickerShare(window)).isValid(); }, patience)) {
            QTest::qFail("no Share button in the picker", __FILE__, __LINE__);
            return {};
        }
        clickAt(windowGeometry(window).origin + shareNow.center());
        if (!Waiting::holdsWithin([&] { return !road.hub.videoReports().isEmpty(); }, patience)) {
            QTest::qFail(road.diagnostics().constData(), __FILE__, __LINE__);
            return {};
        }
        QStringList bars;
        if (!Waiting::holdsWithin(
                [&] {
                    bars = windowsOf(road.program->pid(), QStringLiteral("Screen Share"));
                    return !bars.isEmpty() && !stillPicture(bars.first()).isNull();
                },
                patience)) {
            QTest::qFail("no share bar", __FILE__, __LINE__);
            return {};
        }
        return bars.first();
    }

    // The bar as it stands now; a null picture once it has gone.
    static QImage barPicture(const QString &bar)
    {
        const Geometry geometry = windowGeometry(bar);
        if (geometry.size.width() <= 0)
            return {};
        return grabScreen(geometry.rect());
    }

    // Once the wait is over: the login page again at its size, in front, and the program said why,
    // naming the hub, through the network monitor's warning.
    void loginPageIsBackWithTheReason(Road &road, const QElapsedTimer &since, const char *shot, bool readme = false)
    {
        const QString window = road.window;
        WAIT_VERIFY2(loginPageInView(grab(window)), road.diagnostics().constData(), hubLossPatience + patience);
        // Not before the session's own retries have had their time.
        QVERIFY2(since.elapsed() >= hubLossPatience - 1000, qPrintable(QString::number(since.elapsed())));
        WAIT_COMPARE(windowGeometry(window).size, road.loginSize, patience);
        WAIT_VERIFY(mapped(window), patience);
        QImage back;
        WAIT_VERIFY(!(back = stillPicture(window)).isNull(), patience);
        if (readme)
            save(back, shot);
        else
            keep(back, shot);
        QVERIFY2(loginPageInView(back), "the login page is covered again");
        // The reason stands at the foot of the window, marked in the warning colour.
        QVERIFY2(warningInk(back.copy(0, back.height() - 120, back.width(), 120)) > 40, "no reason at the window's foot");

        // The log is written out every few seconds.
        const QRegularExpression reason(
            QStringLiteral("The connection to [^\\n]*%1[^\\n]* was lost and did not come back within %2 seconds")
                .arg(QRegularExpression::escape(HubProcess::address()))
                .arg(hubLossPatienceSeconds));
        // Both lines may reach the file in different writes of the log.
        const auto reasonThenWarning = [&road, &reason] {
            const QString log = road.log();
            const int at = log.indexOf(reason);
            return at >= 0 && log.indexOf(QStringLiteral("NetworkMonitor: Sending connectionWarning message"), at) > 0;
        };
        WAIT_VERIFY2(reasonThenWarning(), road.diagnostics().constData(), logWrittenOutMs);
        const QString log = road.log();
        const QStringList complaints = Program::qmlComplaints(log);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
    }

    // From the login page to a cast whose bar says all is well; the bar's window id.
    QString castFromTheBoard(Road &road)
    {
        walkToBoard(road);
        if (QTest::currentTestFailed())
            return QString();
        const QString bar = startSharing(road);
        if (QTest::currentTestFailed())
            return QString();
        // "You are sharing your screen." in grey.
        QImage still;
        Waiting::holdsWithin([&] { return !(still = stillPicture(bar)).isNull(); }, patience);
        if (still.isNull() || warningInk(still) >= 10)
            QTest::qFail("the bar speaks of trouble before the hub has gone", __FILE__, __LINE__);
        return bar;
    }

    void closeProgram(Road &road)
    {
        QVERIFY2(road.program->isRunning(), road.diagnostics().constData());
        QVERIFY(road.program->closeWindow());
        QVERIFY2(road.program->waitForEnd(), road.diagnostics().constData());
        QVERIFY2(road.program->endedWith(0), road.diagnostics().constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (HubProcess::address().isEmpty() || qEnvironmentVariableIsEmpty("ORBICASTER_TEST_AMQP_HOST")
            || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
    }

    // A hub that lets attempts go unanswered (stopped here; on a loaded machine merely slow): the
    // program says each attempt failed and asks to try again. The person closes the message, the
    // address is still in its field, and an attempt once the hub answers again reaches it.
    void aFailedAttemptCanBeTriedAgain()
    {
        Road road(QStringLiteral("orbicaster-tryagain"));
        typeTheAddress(road);
        if (QTest::currentTestFailed())
            return;
        const QString failure = QStringLiteral("\"error\":\"connection failure\"");
        QVERIFY(road.hub.freeze());
        QVERIFY(pressKey(QStringLiteral("Return")));
        WAIT_VERIFY2(road.heard(failure), road.diagnostics().constData(), patience);
        // For want of an answer in the attempt's time: nothing refused it.
        QVERIFY2(TryingAgain::connectionFailure(road.log().split(QLatin1Char('\n'))).kind
                     == TryingAgain::Failure::Explained,
                 road.diagnostics().constData());
        // The message stands whole in the middle, its CLOSE button as large as the password
        // popup's CONNECT. The key field under it keeps the keyboard, and its blinking cursor keeps
        // the blur from ever standing still.
        QImage failed;
        const bool told = Waiting::holdsWithin([&] { return passwordPopupShown(failed = grab(road.window)); }, patience);
        keep(failed, "attempt-failed.png");
        QVERIFY2(told, "no message over the page says that the attempt failed");
        // Escape closes it; the page is back with the address still in the field (CONNECT usable).
        QVERIFY(pressKey(QStringLiteral("Escape")));
        QImage back;
        const bool pageBack = Waiting::holdsWithin(
            [&] {
                back = grab(road.window);
                return !passwordPopupShown(back) && patchLike(back, primaryColour, QSize(110, 35)).isValid();
            },
            patience);
        keep(back, "attempt-closed.png");
        QVERIFY2(pageBack, "the login page with the address does not come back");
        // Tried again while the hub is still stopped, and again once that failed too: the hub is
        // back by then and answers.
        QTimer thaw;
        connect(&thaw, &QTimer::timeout, this, [&] {
            if (road.log().count(failure) >= 2) {
                thaw.stop();
                road.hub.thaw();
            }
        });
        thaw.start(200);
        const HubAsking asking = connectUntilTheHubAsks(road.folders.home(), patience);
        if (!asking.asked)
            QFAIL(Waiting::told(asking.why, road.diagnostics(), __FILE__, __LINE__).constData());
        QVERIFY(!thaw.isActive());
        QImage asked;
        WAIT_VERIFY2(!loginPageInView(asked = stillPicture(road.window)) && passwordPopupShown(asked),
                     road.diagnostics().constData(), patience);
        keep(asked, "attempt-again-asked.png");
        const QStringList complaints = Program::qmlComplaints(road.log());
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
        closeProgram(road);
    }

    // The hub goes while it asks for its password: the popup does not wait for it for good.
    void passwordPopupGoesWithTheHub()
    {
        Road road(QStringLiteral("orbicaster-lostpw"));
        walkToPassword(road);
        if (QTest::currentTestFailed())
            return;
        // Started before the hub goes: the program's wait cannot start before it, so the clock
        // never shows less than the program waited.
        QElapsedTimer since;
        since.start();
        QVERIFY(road.hub.killOutright());
        loginPageIsBackWithTheReason(road, since, "hub-lost.png", true);
        closeProgram(road);
    }

    // The hub goes in the middle of a cast: the bar says at once that the connection is lost and
    // the program reconnects, then the cast ends, the bar goes and the main window is back.
    void castEndsWhenTheHubIsGone()
    {
        Road road(QStringLiteral("orbicaster-lostcast"));
        const QString bar = castFromTheBoard(road);
        if (QTest::currentTestFailed())
            return;

        // Started before the hub goes: the program's wait cannot start before it, so the clock
        // never shows less than the program waited.
        QElapsedTimer since;
        since.start();
        QVERIFY(road.hub.killOutright());
        QImage reconnecting;
        WAIT_VERIFY2(warningInk(reconnecting = stillPicture(bar)) > 40, "the bar does not say the connection is lost",
                     patience);
        const Geometry geometry = windowGeometry(bar);
        save(grabScreen(QRect(geometry.origin - QPoint(20, 0), geometry.size + QSize(40, 10))),
             "share-bar-reconnecting.png");
        QVERIFY2(warningInk(barPicture(bar)) > 40, "the bar's word of the lost connection went before the wait was over");

        WAIT_VERIFY2(windowsOf(road.program->pid(), QStringLiteral("Screen Share")).isEmpty(), road.diagnostics().constData(),
                     hubLossPatience + patience);
        loginPageIsBackWithTheReason(road, since, "hub-lost-cast.png");
        closeProgram(road);
    }

    // The hub stops dead in the middle of a cast and goes on before the wait is over: the bar
    // says the connection is lost while it is, then says it shares again, the hub sees the cast
    // again, and the session lives on past the end of the wait.
    void castGoesOnWhenTheHubComesBack()
    {
        Road road(QStringLiteral("orbicaster-backcast"));
        const QString bar = castFromTheBoard(road);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(road.hub.freeze());
        const bool noticed = Waiting::holdsWithin([&] { return warningInk(barPicture(bar)) > 40; }, patience);
        QElapsedTimer since;
        since.start();
        QVERIFY(road.hub.thaw());
        QVERIFY2(noticed, road.diagnostics().constData());

        // Back before the wait is over; a session that ended instead fails below, where the bar
        // must still be there.
        WAIT_VERIFY2(warningInk(barPicture(bar)) < 10, road.diagnostics().constData(), patience);
        road.hub.forgetVideoReports();
        WAIT_VERIFY2(road.hub.videoReports().size() >= 2
                         && road.hub.videoReports().last().frames > road.hub.videoReports().first().frames,
                     road.diagnostics().constData(), patience);
        // Past the end of the wait the cast, its bar and the session are all still there.
        const Waiting::Outcome barGone = Waiting::until(
            [&] { return windowsOf(road.program->pid(), QStringLiteral("Screen Share")).isEmpty(); },
            int(qMax<qint64>(0, hubLossPatience + 3000 - since.elapsed())));
        QVERIFY2(!barGone.held && !barGone.cut, road.diagnostics().constData());
        QVERIFY2(!road.heard(QStringLiteral("ending the session")), road.diagnostics().constData());
        // Said as the bar cleared, but in the file only once the log is next written out: the watch
        // above may have lasted no time at all when the cast was slow to come back.
        WAIT_VERIFY2(road.heard(QStringLiteral("the hub is back after")), road.diagnostics().constData(),
                     logWrittenOutMs);

        // The bar closed ends the cast and brings the main window back, which then closes.
        QVERIFY(ChildProcess::run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), bar}).succeeded());
        WAIT_VERIFY(mapped(road.window), patience);
        closeProgram(road);
    }

    // The password is typed, and the hub goes silent before the board: "Connecting..." does not
    // wait for it for good. Stopped, not killed: its socket stays open and only its silence tells.
    void connectingGivesUpOnASilentHub()
    {
        Road road(QStringLiteral("orbicaster-lostconnecting"));
        walkToPassword(road);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer since;
        since.start();
        QVERIFY(road.hub.freeze());
        QVERIFY(typeText(hubPassword));
        QVERIFY(pressKey(QStringLiteral("Return")));
        // "Connecting..." over the page while the program asks the hub again and again.
        WAIT_VERIFY2(road.heard(QStringLiteral("no answer to the password; the hub has")),
                     road.diagnostics().constData(), patience);
        QVERIFY(!loginPageInView(grab(road.window)));
        keep(grab(road.window), "hub-silent-connecting.png");
        loginPageIsBackWithTheReason(road, since, "hub-silent-lost.png");
        QVERIFY(road.hub.killOutright());
        closeProgram(road);
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    tst_HubLoss test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hubloss.moc"
