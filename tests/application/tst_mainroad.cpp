// The main road as a person walks it: the real program on the test display, a hub in a process of
// its own, and nothing but keyboard and mouse input through the X server (XTest, by xdotool). The
// person types the hub's address into the login page, gives the password in the popup, sees the
// board, leaves from its header and closes the window; or shares the screen from the board and
// drives the cast from the share bar while the hub decodes it; or opens the tools beside the local
// canvas and sends the hub a sketch drawn with the mouse; or opens the hub's canvas from the header,
// sees the hub's screen there and draws on it. What the person sees is saved as
// screenshots; with ORBICASTER_SCREENSHOT_DIR set they go there (scripts/screenshots.sh makes the
// README's pictures this way), else into the test's own folder.

#include "HubProcess.h"
#include "PersonAtScreen.h"
#include "ProgramProcess.h"

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QPainter>
#include <QRasterWindow>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Person;

namespace {

// A session comes up in seconds, but the suite runs in parallel on small machines and under
// AddressSanitizer.
constexpr int patience = 90000;
// Digits only: the password popup takes nothing else.
const QString hubPassword = QStringLiteral("482913");
// The header's LEAVE button wears the theme's negative colour, found by a person at a glance.
const QColor leaveColour(0xce, 0x00, 0x23);
// The board's SHARE button and the picker's Share button wear the theme's primary and secondary
// colours.
const QColor primaryColour(0x06, 0xa5, 0xd5);
const QColor secondaryColour(0x02, 0x62, 0x8c);

// A corner of the laptop's screen that turns black and white four times a second, above every
// other window: what the hub decodes of a live cast changes, of a paused one it does not.
class Blinker : public QRasterWindow
{
public:
    Blinker()
    {
        setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
        setGeometry(0, 800, 280, 280);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_white = !m_white;
            update();
        });
        m_timer.start(250);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), m_white ? Qt::white : Qt::black);
    }

private:
    QTimer m_timer;
    bool m_white = false;
};

// How far the brightness of the hub's picture moved over the reports of a stretch of time.
int lumaSpread(const QList<HubProcess::VideoReport> &reports)
{
    if (reports.isEmpty())
        return -1;
    int low = 255;
    int high = 0;
    for (const HubProcess::VideoReport &report : reports) {
        low = qMin(low, report.luma);
        high = qMax(high, report.luma);
    }
    return high - low;
}

// The leftmost patch of a colour about the size of a button: "Share" stands left of "Cancel", and
// patches of other sizes are other controls.
QRect patchLike(const QImage &image, const QColor &colour, const QSize &size)
{
    QRect best;
    for (const QRect &patch : patchesOfColour(image, colour)) {
        const int distance = qAbs(patch.width() - size.width()) + qAbs(patch.height() - size.height());
        if (distance < (size.width() + size.height()) / 4 && (!best.isValid() || patch.x() < best.x()))
            best = patch;
    }
    return best;
}

// A drag with the mouse button held, in steps, as a hand draws a line.
bool drawLine(const QPoint &from, const QPoint &to)
{
    if (!moveTo(from) || !xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    for (int step = 1; step <= 12; ++step) {
        if (!moveTo(from + (to - from) * step / 12))
            return false;
        QTest::qWait(20);
    }
    return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}
}

class tst_MainRoad : public QObject
{
    Q_OBJECT

    QString m_shots;

    void save(const QImage &image, const char *name)
    {
        QVERIFY2(!image.isNull(), name);
        QVERIFY2(image.save(m_shots + QLatin1Char('/') + QLatin1String(name)), name);
    }

    // A hub and the program, each with folders of the test's own; the program starts once the
    // hub is up, as it looks for the hub's services at its start.
    struct Road
    {
        explicit Road(const QString &prefix, const QStringList &hubOptions = {})
            : folders(prefix)
            , hub(QStringList {QStringLiteral("--password"), hubPassword} + hubOptions, folders.folder("hub"))
        {
        }

        QByteArray diagnostics()
        {
            return (program ? program->diagnostics() : QByteArray("not started")) + "\nprogram log:\n"
                + Program::readText(Program::logPath(folders.home())).toUtf8() + "\nhub:\n" + hub.transcript();
        }

        bool heard(const QString &logText) const
        {
            return Program::readText(Program::logPath(folders.home())).contains(logText);
        }

        const Program::RunFolders folders;
        HubProcess hub;
        std::unique_ptr<Program::Process> program;
        QString window;
        QSize loginSize;
    };

    // The road from the login page to the board: the person types the hub's address, then the
    // password the hub asks for; photographed on the way when asked.
    void walkToBoard(Road &road, bool photograph)
    {
        QVERIFY(road.folders.isValid());
        m_shots = qEnvironmentVariableIsEmpty("ORBICASTER_SCREENSHOT_DIR")
            ? road.folders.folder("screenshots")
            : QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        QDir().mkpath(m_shots);
        QTRY_VERIFY2_WITH_TIMEOUT(road.hub.ready(), road.hub.transcript().constData(), patience);
        road.program = std::make_unique<Program::Process>(road.folders.environment(), road.folders.home(), QStringList());
        QVERIFY2(road.program->waitForWindow(), road.program->diagnostics().constData());
        const QString window = road.window = road.program->windowId();

        // The login page, with the keyboard in the key field: the person types straight away.
        QTRY_VERIFY_WITH_TIMEOUT(windowGeometry(window).size == QSize(600, 700), Program::startTimeoutMs);
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        QTRY_VERIFY_WITH_TIMEOUT(looksDrawn(grab(window)), Program::startTimeoutMs);
        QTest::qWait(1000);
        road.loginSize = windowGeometry(window).size;
        if (photograph)
            save(grab(window), "login.png");

        QVERIFY(typeText(HubProcess::address()));
        QVERIFY(pressKey(QStringLiteral("Return")));

        // The hub asks for its password: the popup takes the keyboard.
        QTRY_VERIFY2_WITH_TIMEOUT(road.heard(QStringLiteral("the hub asks for a password")),
                                  road.diagnostics().constData(), patience);
        QTest::qWait(1500);
        if (photograph)
            save(grab(window), "password.png");
        QVERIFY(typeText(hubPassword));
        QVERIFY(pressKey(QStringLiteral("Return")));

        // The session opens on the board, in a window of the board's size.
        QTRY_VERIFY2_WITH_TIMEOUT(road.hub.heardFromClient(), road.diagnostics().constData(), patience);
        QTRY_VERIFY2_WITH_TIMEOUT(windowGeometry(window).size.width() > road.loginSize.width(),
                                  road.diagnostics().constData(), patience);
        QTest::qWait(1500);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (HubProcess::address().isEmpty() || qEnvironmentVariableIsEmpty("ORBICASTER_TEST_AMQP_HOST")
            || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
    }

    void connectGivePasswordSeeBoardAndLeave()
    {
        Road road(QStringLiteral("orbicaster-road"));
        walkToBoard(road, true);
        if (QTest::currentTestFailed())
            return;
        Program::Process &program = *road.program;
        const QString window = road.window;
        const auto diagnostics = [&road] { return road.diagnostics(); };
        const QImage board = grab(window);
        save(board, "board.png");
        QVERIFY2(windowGeometry(window).size != road.loginSize, diagnostics().constData());

        // Leave from the header: back on the login page at the login size.
        const QPoint leave = centreOfColour(board, leaveColour);
        QVERIFY2(leave.x() >= 0, "no LEAVE button on the board");
        QVERIFY(clickAt(windowGeometry(window).origin + leave));
        QTRY_VERIFY2_WITH_TIMEOUT(windowGeometry(window).size == road.loginSize, diagnostics().constData(), patience);
        QVERIFY2(program.isRunning(), diagnostics().constData());

        // Closing the window ends the program in order.
        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
    }

    // Sharing as a person does it: SHARE on the board opens the picker with the first screen
    // chosen, "Share" casts it and the hub decodes it; the bar at the top of the screen pauses
    // the cast (the hub's picture stands still), resumes it and, from its menu, ends it.
    void shareTheScreenPauseResumeAndStop()
    {
        // The blinking corner goes up first, so that the board comes up over nothing of it.
        Blinker blinker;
        blinker.show();
        Road road(QStringLiteral("orbicaster-share"));
        walkToBoard(road, false);
        if (QTest::currentTestFailed())
            return;
        Program::Process &program = *road.program;
        HubProcess &hub = road.hub;
        const QString window = road.window;
        const auto diagnostics = [&road] { return road.diagnostics(); };

        // SHARE, left in the header, next to LEAVE.
        const QImage board = grab(window);
        const QRect share = patchLike(board.copy(0, 0, board.width() / 3, 60), primaryColour, QSize(95, 25));
        QVERIFY2(share.isValid(), "no SHARE button on the board");
        QVERIFY(clickAt(windowGeometry(window).origin + share.center()));

        // The picker, with the first screen chosen: its Share button casts it.
        QTest::qWait(2000);
        const QImage menu = grab(window);
        save(menu, "share-menu.png");
        const QRect shareNow = patchLike(menu, secondaryColour, QSize(90, 30));
        QVERIFY2(shareNow.isValid(), "no Share button in the picker");
        QVERIFY(clickAt(windowGeometry(window).origin + shareNow.center()));

        // The hub decodes the cast, and its picture follows the blinking corner.
        QTRY_VERIFY2_WITH_TIMEOUT(!hub.videoReports().isEmpty(), diagnostics().constData(), patience);
        QTest::qWait(2000);
        hub.forgetVideoReports();
        QTest::qWait(3000);
        const QList<HubProcess::VideoReport> live = hub.videoReports();
        QVERIFY2(!live.isEmpty() && live.last().frames > live.first().frames, diagnostics().constData());
        QVERIFY2(lumaSpread(live) > 15, qPrintable(QStringLiteral("live spread %1").arg(lumaSpread(live))));

        // The bar at the top of the screen: its first button pauses.
        QStringList bars;
        QTRY_VERIFY_WITH_TIMEOUT(!(bars = windowsOf(program.pid(), QStringLiteral("Screen Share"))).isEmpty(), patience);
        QTest::qWait(1000);
        const Geometry bar = windowGeometry(bars.first());
        QCOMPARE(bar.origin.y(), 0);
        save(grabScreen(QRect(bar.origin - QPoint(20, 0), bar.size + QSize(40, 10))), "share-bar.png");
        const QPoint pauseButton = bar.origin + QPoint(20, bar.size.height() / 2);
        QVERIFY(clickAt(pauseButton));

        // Paused, the hub keeps receiving the picture as it stood.
        QTest::qWait(2000);
        hub.forgetVideoReports();
        QTest::qWait(3000);
        const QList<HubProcess::VideoReport> paused = hub.videoReports();
        QVERIFY2(!paused.isEmpty(), diagnostics().constData());
        QVERIFY2(lumaSpread(paused) < 6, qPrintable(QStringLiteral("paused spread %1").arg(lumaSpread(paused))));

        QVERIFY(clickAt(pauseButton));
        QTest::qWait(2000);
        hub.forgetVideoReports();
        QTest::qWait(3000);
        const QList<HubProcess::VideoReport> resumed = hub.videoReports();
        QVERIFY2(lumaSpread(resumed) > 15, qPrintable(QStringLiteral("resumed spread %1").arg(lumaSpread(resumed))));

        // The menu at the bar's right end; its last item ends the cast.
        QVERIFY(clickAt(bar.origin + QPoint(bar.size.width() - 20, bar.size.height() / 2)));
        QStringList menus;
        QTRY_VERIFY_WITH_TIMEOUT(!(menus = windowsOf(program.pid(), QStringLiteral("Screen Share Menu"))).isEmpty(),
                                 patience);
        QTest::qWait(1000);
        const Geometry menuWindow = windowGeometry(menus.first());
        save(grabScreen(QRect(QPoint(bar.origin.x() - 20, 0),
                              QSize(bar.size.width() + 260, menuWindow.origin.y() + menuWindow.size.height() + 10))),
             "share-bar-menu.png");
        QVERIFY(clickAt(menuWindow.origin + QPoint(menuWindow.size.width() / 2, menuWindow.size.height() - 26)));
        QTRY_VERIFY2_WITH_TIMEOUT(hub.requestCount(QStringLiteral("disconnect")) == 1, diagnostics().constData(),
                                  patience);
        QTest::qWait(1000);
        hub.forgetVideoReports();
        QTest::qWait(2000);
        const QList<HubProcess::VideoReport> ended = hub.videoReports();
        QVERIFY(ended.isEmpty() || ended.last().frames == ended.first().frames);
        QTRY_VERIFY_WITH_TIMEOUT(windowsOf(program.pid(), QStringLiteral("Screen Share")).isEmpty(), patience);

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
    }

    // The tools as a person finds them: the local canvas opens from the header with the tools
    // beside it; "Send Sketch" in the tools opens the sketch panel, a line drawn on its pad with
    // the mouse goes to the hub with SEND SKETCH.
    void sendASketchFromTheTools()
    {
        Road road(QStringLiteral("orbicaster-tools"));
        QVERIFY(road.folders.isValid());
        // The header offers the local canvas when this is on.
        QSettings(road.folders.home() + QStringLiteral("/.config/Q7N/Orbicaster.conf"), QSettings::IniFormat)
            .setValue(QStringLiteral("showCanvasModuleToggle"), true);
        walkToBoard(road, false);
        if (QTest::currentTestFailed())
            return;
        Program::Process &program = *road.program;
        HubProcess &hub = road.hub;
        const QString window = road.window;
        const auto diagnostics = [&road] { return road.diagnostics(); };

        // This hub takes sketches: it says so as its tools change.
        QTRY_VERIFY2_WITH_TIMEOUT(!hub.lastClient().isEmpty(), diagnostics().constData(), patience);
        hub.sendPeerRequest(hub.lastClient(),
                            {{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                             {QStringLiteral("data"), QVariantMap {{QStringLiteral("productName"), QStringLiteral("TestHub")},
                                                                   {QStringLiteral("sendSketchEnabled"), true},
                                                                   {QStringLiteral("sendNoteEnabled"), true}}}});
        QTest::qWait(1500);

        // "Show Locally-Rendered Canvas", the wide button at the header's right.
        QImage board = grab(window);
        const QRect header(board.width() / 2, 0, board.width() / 2, 60);
        const QRect showCanvas = patchLike(board.copy(header), primaryColour, QSize(190, 25));
        QVERIFY2(showCanvas.isValid(), "no button for the local canvas in the header");
        QVERIFY(clickAt(windowGeometry(window).origin + header.topLeft() + showCanvas.center()));
        QTest::qWait(2000);

        // The tools at the left under the header: the open send group (secondary colour) and its
        // entries below it, the note first and the sketch second.
        board = grab(window);
        const QRect toolsArea(0, 50, 80, board.height() - 50);
        const QRect sendGroup = patchLike(board.copy(toolsArea), secondaryColour, QSize(40, 30));
        QVERIFY2(sendGroup.isValid(), "no tools menu beside the canvas");
        const int entryHeight = 34;
        const QPoint sketchEntry = toolsArea.topLeft() + QPoint(sendGroup.center().x(), sendGroup.bottom() + entryHeight * 3 / 2);
        QVERIFY(clickAt(windowGeometry(window).origin + sketchEntry));
        QTest::qWait(1500);

        // The sketch panel: SEND SKETCH at its foot, the pad right above it.
        board = grab(window);
        // Kept with the test's folders for a failure's look, not among the README's pictures.
        const QString looks = road.folders.folder("screenshots");
        QDir().mkpath(looks);
        board.save(looks + QStringLiteral("/tools-sketch-open.png"));
        const QRect panelArea(60, 50, 400, board.height() - 50);
        QRect send;
        for (const QRect &patch : patchesOfColour(board.copy(panelArea), secondaryColour)) {
            if (patch.width() > 80 && patch.height() >= 24 && patch.height() <= 40 && (!send.isValid() || patch.x() > send.x()))
                send = patch;
        }
        QVERIFY2(send.isValid(), "no SEND SKETCH button in the tools");
        send.translate(panelArea.topLeft());
        const QPoint origin = windowGeometry(window).origin;
        QVERIFY(drawLine(origin + QPoint(send.left() - 100, send.top() - 120), origin + QPoint(send.left() + 60, send.top() - 40)));
        QTest::qWait(500);
        grab(window).save(looks + QStringLiteral("/tools-sketch-drawn.png"));
        QVERIFY(clickAt(origin + send.center()));

        QTRY_VERIFY2_WITH_TIMEOUT(!hub.requests(QStringLiteral("displaySketch")).isEmpty(), diagnostics().constData(), patience);
        const QVariantList strokes = hub.requests(QStringLiteral("displaySketch")).constFirst().value(QStringLiteral("drawingPaths")).toList();
        QCOMPARE(strokes.size(), 1);
        QVERIFY(strokes.constFirst().toMap().value(QStringLiteral("points")).toList().size() >= 2);

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
    }

    // The hub's canvas as a person finds it: "Show Canvas Feed" in the header opens the canvas
    // view, which shows the hub's screen from the hub's room on the test gateway; in Draw mode a
    // line dragged over it reaches the hub as remote touches of the pen.
    void viewTheHubCanvasAndDrawOnIt()
    {
        const QString gateway = qEnvironmentVariable("ORBICASTER_TEST_JANUS_ADDRESS");
        if (gateway.isEmpty())
            QSKIP("needs the test gateway (scripts/test.sh)");
        Road road(QStringLiteral("orbicaster-canvas"), {QStringLiteral("--gateway"), gateway});
        walkToBoard(road, false);
        if (QTest::currentTestFailed())
            return;
        Program::Process &program = *road.program;
        HubProcess &hub = road.hub;
        const QString window = road.window;
        const auto diagnostics = [&road] { return road.diagnostics(); };

        // "Show Canvas Feed", a header button at the right.
        QImage board = grab(window);
        const QRect header(board.width() / 2, 0, board.width() / 2, 60);
        const QRect showFeed = patchLike(board.copy(header), primaryColour, QSize(140, 25));
        QVERIFY2(showFeed.isValid(), "no button for the hub's canvas in the header");
        QVERIFY(clickAt(windowGeometry(window).origin + header.topLeft() + showFeed.center()));

        // The hub shows its screen to the view, and the view shows it under its mode buttons (the
        // checked View button first). The hub's screen is this very display, so the picture holds
        // the program's own window and is far from the plain backing.
        QTRY_VERIFY2_WITH_TIMEOUT(hub.conferenceViewers() == 1 && hub.conferenceShowing(), diagnostics().constData(),
                                  patience);
        QRect viewButton;
        QRect picture;
        const auto feedShown = [&] {
            board = grab(window);
            viewButton = QRect();
            for (const QRect &patch : patchesOfColour(board.copy(0, 50, board.width(), 80), secondaryColour)) {
                if (qAbs(patch.width() - 25) <= 4 && qAbs(patch.height() - 25) <= 4)
                    viewButton = patch.translated(0, 50);
            }
            if (!viewButton.isValid())
                return false;
            picture = QRect(viewButton.left(), viewButton.bottom() + 20, board.width() - viewButton.left() - 20,
                            board.height() - viewButton.bottom() - 40);
            return looksDrawn(board.copy(picture));
        };
        // Waited for without QTRY: a grab in the middle of a frame may come out blank once.
        QVERIFY2(QTest::qWaitFor(feedShown, patience), diagnostics().constData());
        QTest::qWait(1500);
        QVERIFY2(QTest::qWaitFor(feedShown, 10000), "the canvas view lost the hub's picture");
        // Small enough for the README: half the size, in few colours.
        save(board.scaledToWidth(board.width() / 2, Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither),
             "canvas-view.png");

        // Draw, the fourth button: the buttons run in a row above the picture or in a column at
        // its left, whichever leaves the picture more room; the next one's icon tells which.
        const auto iconPoints = [&board](const QRect &square) {
            int points = 0;
            for (int y = square.top(); y <= square.bottom(); ++y) {
                for (int x = square.left(); x <= square.right(); ++x)
                    points += board.valid(x, y) && near(board.pixelColor(x, y), primaryColour);
            }
            return points;
        };
        const bool inRow = iconPoints(viewButton.translated(30, 0)) >= iconPoints(viewButton.translated(0, 30));
        const QPoint step = inRow ? QPoint(30, 0) : QPoint(0, 30);
        if (!inRow)
            picture = QRect(viewButton.right() + 20, viewButton.top(), board.width() - viewButton.right() - 40,
                            board.height() - viewButton.top() - 20);
        const QPoint origin = windowGeometry(window).origin;
        QVERIFY(clickAt(origin + viewButton.center() + 3 * step));
        QTest::qWait(500);
        const int before = hub.requestCount(QStringLiteral("remoteTouchEvent"));
        const QPoint middle = origin + picture.center();
        QVERIFY(drawLine(middle - QPoint(120, 0), middle + QPoint(120, 40)));
        QTRY_VERIFY2_WITH_TIMEOUT(hub.requestCount(QStringLiteral("remoteTouchEvent")) >= before + 3,
                                  diagnostics().constData(), patience);
        QTest::qWait(500);
        const QList<QVariantMap> touches = hub.requests(QStringLiteral("remoteTouchEvent")).mid(before);
        QList<int> phases;
        for (const QVariantMap &touch : touches) {
            const QVariantMap data = touch.value(QStringLiteral("data")).toMap();
            QCOMPARE(data.value(QStringLiteral("type")).toInt(), 2);
            QCOMPARE(data.value(QStringLiteral("controlState")).toString(), QStringLiteral("control"));
            phases.append(data.value(QStringLiteral("phase")).toInt());
        }
        QCOMPARE(phases.constFirst(), 0);
        QCOMPARE(phases.constLast(), 3);
        QVERIFY(phases.count(1) >= 1);
        // Kept with the test's folders for a failure's look, not among the README's pictures.
        const QString looks = road.folders.folder("screenshots");
        QDir().mkpath(looks);
        grab(window).save(looks + QStringLiteral("/canvas-view-drawn.png"));

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    tst_MainRoad test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainroad.moc"
