// The main road as a person walks it: the real program on the test display, a hub in a process of
// its own, and nothing but keyboard and mouse input through the X server (XTest, by xdotool). The
// person types the hub's address into the login page, gives a wrong password and then the right
// one in the popup, sees the board, leaves from its header and closes the window; or types what
// names no hub and is told so at once; or shares the screen from the board and drives the cast
// from the share bar while the hub decodes it, or closes the bar as any window is closed; or opens the tools beside the local
// canvas and sends the hub a sketch drawn with the mouse; or opens the hub's canvas from the header,
// sees the hub's screen there and draws on it, or is told that it cannot be opened; or reads what
// the session has to tell at the foot of the window and in the share bar, and dismisses it. What the person sees is saved as
// screenshots; with ORBICASTER_SCREENSHOT_DIR set they go there (scripts/screenshots.sh makes the
// README's pictures this way), else into the test's own folder.

#include "FakeGateway.h"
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
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QPainter>
#include <QRasterWindow>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Person;
using namespace Looks;

namespace {

// A session comes up in seconds, but the suite runs in parallel on small machines and under
// AddressSanitizer.
constexpr int patience = 90000;
// Digits only: the password popup takes nothing else.
const QString hubPassword = QStringLiteral("482913");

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

// The log line of every features message of the hub the session took in.
const QString featuresTaken = QStringLiteral("SupportedFeatures: handleSupportedFeatures:");

// Whether a window is on the screen, as the X server has it.
bool mapped(const QString &windowId)
{
    return Program::toolOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId})
        .contains(QStringLiteral("Map State: IsViewable"));
}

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

// The points of grey text, such as a placeholder's (the text colour at half strength).
int greyInk(const QImage &image)
{
    int points = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int high = qMax(c.red(), qMax(c.green(), c.blue()));
            const int low = qMin(c.red(), qMin(c.green(), c.blue()));
            points += high - low < 24 && high > 100 && high < 215;
        }
    }
    return points;
}

// The mark at the left end of the line where the window says what the session has to tell: an
// upright bar in the warning colour, searched for in an area of the picture; none when not there.
QRect statusMark(const QImage &image, const QRect &area)
{
    QRect box;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (near(image.pixelColor(x, y), leaveColour))
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box.height() >= 12 && box.width() <= 8 ? box : QRect();
}

// The points of dark ink (text, a cross) in an area.
QRect darkInk(const QImage &image, const QRect &area, int *points = nullptr)
{
    QRect box;
    int count = 0;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 110) {
                box = box.united(QRect(x, y, 1, 1));
                ++count;
            }
        }
    }
    if (points)
        *points = count;
    return box;
}

// The cross that dismisses the text, at the right end of the line the mark starts: the rightmost
// dark ink there, up to the clear columns between it and the text. The text may reach into the
// last 40 points of the line, depending on where its words wrap.
QPoint dismissCross(const QImage &image, const QRect &mark)
{
    const QRect rightEnd = QRect(image.width() - 40, mark.top(), 40, mark.height()).intersected(image.rect());
    const auto inked = [&](int x) {
        return darkInk(image, QRect(x, rightEnd.top(), 1, rightEnd.height())).isValid();
    };
    int right = rightEnd.right();
    while (right >= rightEnd.left() && !inked(right))
        --right;
    if (right < rightEnd.left())
        return QPoint(-1, -1);
    int left = right;
    for (int clear = 0; left > rightEnd.left() && clear < 4;) {
        clear = inked(left - 1) ? 0 : clear + 1;
        --left;
    }
    const QRect cross = darkInk(image, QRect(QPoint(left, rightEnd.top()), QPoint(right, rightEnd.bottom())));
    return cross.isValid() ? cross.center() : QPoint(-1, -1);
}

// The screen's pictures of one window, taken as fast as the X server hands them out. The server
// is held for each look, so the window's bounds and its picture belong to the same moment: what
// the picture shows inside the bounds is what a person saw of the window then. The bounds are
// the part of the window its frame lets show.
class WindowFrames
{
public:
    explicit WindowFrames(const QString &windowId)
        : m_display(XOpenDisplay(nullptr))
        , m_window(windowId.toULong(nullptr, 16))
    {
    }

    ~WindowFrames()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    WindowFrames(const WindowFrames &) = delete;
    WindowFrames &operator=(const WindowFrames &) = delete;

    bool isValid() const { return m_display && m_window; }

    // The window's picture as the screen shows it now, and where it is; false when it is not on
    // the screen.
    bool take(QImage *picture, QRect *bounds)
    {
        const ::Window root = DefaultRootWindow(m_display);
        XGrabServer(m_display);
        XWindowAttributes attributes;
        int x = 0;
        int y = 0;
        ::Window child = 0;
        XImage *image = nullptr;
        if (XGetWindowAttributes(m_display, m_window, &attributes) && attributes.map_state == IsViewable
            && XTranslateCoordinates(m_display, m_window, root, 0, 0, &x, &y, &child)) {
            *bounds = QRect(x, y, attributes.width, attributes.height)
                          .intersected(QRect(0, 0, DisplayWidth(m_display, 0), DisplayHeight(m_display, 0)));
            // Growing, the window is made larger before the window manager's frame around it:
            // until the frame follows, what lies outside it is the desktop, not the window.
            ::Window inner = m_window;
            for (int depth = 0; depth < 8 && !bounds->isEmpty(); ++depth) {
                ::Window top = 0;
                ::Window parent = 0;
                ::Window *children = nullptr;
                unsigned int count = 0;
                if (!XQueryTree(m_display, inner, &top, &parent, &children, &count))
                    break;
                if (children)
                    XFree(children);
                XWindowAttributes around;
                int aroundX = 0;
                int aroundY = 0;
                if (!parent || parent == root || !XGetWindowAttributes(m_display, parent, &around)
                    || !XTranslateCoordinates(m_display, parent, root, 0, 0, &aroundX, &aroundY, &child))
                    break;
                *bounds = bounds->intersected(QRect(aroundX, aroundY, around.width, around.height));
                inner = parent;
            }
            if (!bounds->isEmpty())
                image = XGetImage(m_display, root, bounds->x(), bounds->y(), bounds->width(), bounds->height(),
                                  AllPlanes, ZPixmap);
        }
        XUngrabServer(m_display);
        XFlush(m_display);
        if (!image)
            return false;
        if (image->bits_per_pixel == 32) {
            *picture = QImage(reinterpret_cast<const uchar *>(image->data), image->width, image->height,
                              image->bytes_per_line, QImage::Format_RGB32)
                           .copy();
        }
        XDestroyImage(image);
        return !picture->isNull();
    }

private:
    Display *m_display;
    ::Window m_window;
};

// A line of a picture (a row or a column) that is largely black, such as a strip the window
// grew by and showed before its page was drawn there. The pages are light, and their own dark
// points (text, icon edges) never fill a third of a line.
QString blackStrip(const QImage &picture)
{
    const auto black = [&picture](int x, int y) {
        const QRgb point = reinterpret_cast<const QRgb *>(picture.constScanLine(y))[x];
        return qRed(point) < 60 && qGreen(point) < 60 && qBlue(point) < 60;
    };
    QVector<int> columns(picture.width(), 0);
    for (int y = 0; y < picture.height(); ++y) {
        int inRow = 0;
        for (int x = 0; x < picture.width(); ++x) {
            if (black(x, y)) {
                ++inRow;
                ++columns[x];
            }
        }
        if (inRow * 3 >= picture.width())
            return QStringLiteral("row %1 has %2 of %3 points black").arg(y).arg(inRow).arg(picture.width());
    }
    for (int x = 0; x < picture.width(); ++x) {
        if (columns.at(x) * 3 >= picture.height())
            return QStringLiteral("column %1 has %2 of %3 points black").arg(x).arg(columns.at(x)).arg(picture.height());
    }
    return QString();
}

// A picture drawn in text for a failure message, which is all CI keeps of a run: a cell of
// the grid a sixty-fourth of the width wide (and as many points high) is "#" when over half its
// points are black, "+" when some are, "." when none are.
QString blackSketch(const QImage &picture)
{
    const int cell = qMax(1, picture.width() / 64);
    QString sketch;
    for (int top = 0; top < picture.height(); top += cell) {
        sketch += QLatin1Char('\n');
        for (int left = 0; left < picture.width(); left += cell) {
            int black = 0;
            int all = 0;
            for (int y = top; y < qMin(top + cell, picture.height()); ++y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
                for (int x = left; x < qMin(left + cell, picture.width()); ++x, ++all)
                    black += qRed(line[x]) < 60 && qGreen(line[x]) < 60 && qBlue(line[x]) < 60;
            }
            sketch += black * 2 > all ? QLatin1Char('#') : black > 0 ? QLatin1Char('+') : QLatin1Char('.');
        }
    }
    return sketch;
}

// A drag with the mouse button held, in steps, as a hand draws a line. held, when given, is
// waited for at the line's end before the button goes up.
bool drawLine(const QPoint &from, const QPoint &to, const std::function<bool()> &held = nullptr)
{
    if (!moveTo(from) || !xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    bool drawn = true;
    for (int step = 1; step <= 12 && drawn; ++step) {
        drawn = moveTo(from + (to - from) * step / 12);
        QTest::qWait(20);
    }
    if (drawn && held)
        drawn = held();
    return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}) && drawn;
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

        int heardTimes(const QString &logText) const
        {
            return Program::readText(Program::logPath(folders.home())).count(logText);
        }

        const Program::RunFolders folders;
        HubProcess hub;
        std::unique_ptr<Program::Process> program;
        QString window;
        QSize loginSize;
    };

    // The road from the login page to the board: the person types the hub's address, then the
    // password the hub asks for; photographed on the way when asked. A person who mistypes the
    // password first is told so in the popup, which is empty again for the next try.
    // watchOpening, when given, runs as soon as the right password is sent and may watch the
    // window until the board is up.
    void walkToBoard(Road &road, bool photograph, bool mistypeFirst = false,
                     const std::function<void()> &watchOpening = {})
    {
        QVERIFY(road.folders.isValid());
        m_shots = qEnvironmentVariableIsEmpty("ORBICASTER_SCREENSHOT_DIR")
            ? road.folders.folder("screenshots")
            : QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        QDir().mkpath(m_shots);
        // The hand starts away from the window: a pointer left over a button by the test before
        // would show its hover tip over the board.
        QVERIFY(moveTo(QPoint(1900, 1060)));
        WAIT_VERIFY2(road.hub.ready(), road.hub.transcript().constData(), patience);
        road.program = std::make_unique<Program::Process>(road.folders.environment(), road.folders.home(), QStringList());
        QVERIFY2(road.program->waitForWindow(), road.program->diagnostics().constData());
        const QString window = road.window = road.program->windowId();

        // The login page, with the keyboard in the key field: the person types straight away.
        WAIT_VERIFY2(windowGeometry(window).size == QSize(600, 700), road.diagnostics().constData(),
                     Program::startTimeoutMs);
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        QImage login;
        WAIT_VERIFY2(looksDrawn(login = stillPicture(window)), road.diagnostics().constData(), Program::startTimeoutMs);
        road.loginSize = windowGeometry(window).size;
        if (photograph)
            save(login, "login.png");

        // What is typed shows in the field, and CONNECT takes the colour of a button that works.
        QVERIFY(typeText(HubProcess::address()));
        WAIT_VERIFY2(patchLike(stillPicture(window), primaryColour, QSize(110, 35)).isValid(),
                     "the typed address did not reach the key field", patience);

        // The hub asks for its password: the popup unfolds and, standing whole, has the keyboard.
        const HubAsking asking = connectUntilTheHubAsks(road.folders.home(), patience);
        if (!asking.asked)
            QFAIL(Waiting::told(asking.why, road.diagnostics(), __FILE__, __LINE__).constData());
        QImage asked;
        WAIT_VERIFY2(passwordPopupShown(asked = stillPicture(window)), road.diagnostics().constData(), patience);
        if (photograph)
            save(asked, "password.png");
        // The board waits behind the popup, and the window keeps the login page's size: grown
        // under the popup's blur, it would show parts not drawn yet until the board caught up.
        QCOMPARE(windowGeometry(window).size, road.loginSize);
        if (mistypeFirst) {
            QVERIFY(typeText(QStringLiteral("111111")));
            QVERIFY(pressKey(QStringLiteral("Return")));
            WAIT_VERIFY2(road.heard(QStringLiteral("the hub did not accept the password")),
                         road.diagnostics().constData(), patience);
            // The popup, open again, says so in the warning colour in the middle of the window;
            // the code typed is gone, so the right one goes in whole (six digits at most would
            // keep the old ones).
            QImage refused;
            const auto saysRefused = [&] {
                refused = stillPicture(window);
                const QRect middle(refused.width() / 4, refused.height() / 4, refused.width() / 2, refused.height() / 2);
                return passwordPopupShown(refused) && warningInk(refused.copy(middle)) > 40;
            };
            WAIT_VERIFY2(saysRefused(), "no word of the refused password", patience);
            if (photograph)
                save(refused, "password-refused.png");
        }
        QVERIFY(typeText(hubPassword));
        QVERIFY(pressKey(QStringLiteral("Return")));
        if (watchOpening) {
            watchOpening();
            if (QTest::currentTestFailed())
                return;
        }

        // The session opens on the board, in a window of the board's size, LEAVE in its header.
        WAIT_VERIFY2(road.hub.heardFromClient(), road.diagnostics().constData(), patience);
        WAIT_VERIFY2(windowGeometry(window).size.width() > road.loginSize.width(), road.diagnostics().constData(),
                     patience);
        WAIT_VERIFY2(boardShown(stillPicture(window)), road.diagnostics().constData(), patience);
    }

    // The window's text line: its mark in the lower part of the window's picture, at the left.
    static QRect mainWindowStatusMark(const QImage &image)
    {
        return statusMark(image, QRect(0, image.height() - 120, 30, 120));
    }

    // Every QML warning the program wrote to its log so far; the log is written out every few
    // seconds, so a line of the session's end is waited for first.
    static QStringList qmlComplaints(Road &road)
    {
        return Program::qmlComplaints(Program::readText(Program::logPath(road.folders.home())));
    }

    // No folder takes a file from the hub: the setting, the desktop and the downloads folder all
    // name plain files, which no folder can be made under, whoever the user is.
    static void blockDownloads(const Program::RunFolders &folders)
    {
        const QString home = folders.home();
        for (const QString &name : {QStringLiteral("Desktop"), QStringLiteral("Downloads"), QStringLiteral("blocked")}) {
            QFile file(home + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QSettings(home + QStringLiteral("/.config/Q7N/Orbicaster.conf"), QSettings::IniFormat)
            .setValue(QStringLiteral("downloadFolder"), home + QStringLiteral("/blocked"));
    }

    // The bar of a cast, standing at the top of the screen; none when it does not come.
    QStringList shareBars(Program::Process &program)
    {
        QStringList bars;
        const bool standing = Waiting::holdsWithin(
            [&] {
                bars = windowsOf(program.pid(), QStringLiteral("Screen Share"));
                return !bars.isEmpty() && windowGeometry(bars.first()).origin.y() == 0
                    && !stillPicture(bars.first()).isNull();
            },
            patience);
        if (!standing)
            bars.clear();
        return bars;
    }

    // From the board, SHARE and the picker's Share: the hub decodes the first screen.
    void startSharing(Road &road, bool photograph)
    {
        const QString window = road.window;
        QRect share;
        const auto shareButton = [&] {
            const QImage board = stillPicture(window);
            share = patchLike(board.copy(0, 0, board.width() / 3, 60), primaryColour, QSize(95, 25));
            return share.isValid();
        };
        WAIT_VERIFY2(shareButton(), "no SHARE button on the board", patience);
        QVERIFY(clickAt(windowGeometry(window).origin + share.center()));

        QImage menu;
        QRect shareNow;
        WAIT_VERIFY2((shareNow = standingPickerShare(window, &menu)).isValid(), "no Share button in the picker",
                     patience);
        if (photograph)
            save(menu, "share-menu.png");
        QVERIFY(clickAt(windowGeometry(window).origin + shareNow.center()));
        WAIT_VERIFY2(!road.hub.videoReports().isEmpty(), road.diagnostics().constData(), patience);
    }

    // Whether the hub's picture comes to look as `looks` says within patience, judged by the
    // hub's reports of the last three seconds (one every 200 ms); those are left in *seen.
    static bool hubPictureComesTo(HubProcess &hub,
                                  const std::function<bool(const QList<HubProcess::VideoReport> &)> &looks,
                                  QList<HubProcess::VideoReport> *seen)
    {
        hub.forgetVideoReports();
        return Waiting::holdsWithin(
            [&] {
                const QList<HubProcess::VideoReport> reports = hub.videoReports();
                *seen = reports.mid(qMax(0, int(reports.size()) - 15));
                return seen->size() >= 15 && looks(*seen);
            },
            patience);
    }

    // Whether the hub decodes no new frame for two seconds on end (or reports none) within patience.
    static bool hubPictureStops(HubProcess &hub)
    {
        hub.forgetVideoReports();
        int frames = -1;
        QElapsedTimer unchanged;
        unchanged.start();
        return Waiting::holdsWithin(
            [&] {
                const QList<HubProcess::VideoReport> reports = hub.videoReports();
                const int now = reports.isEmpty() ? -1 : reports.last().frames;
                if (now != frames) {
                    frames = now;
                    unchanged.restart();
                }
                return unchanged.elapsed() >= 2000;
            },
            patience);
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
        walkToBoard(road, true, true);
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
        WAIT_VERIFY2(windowGeometry(window).size == road.loginSize, diagnostics().constData(), patience);
        QVERIFY2(program.isRunning(), diagnostics().constData());

        // Closing the window ends the program in order.
        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
    }

    // The window grows from the login page's size to the board's as the session opens, in steps.
    // A person watching sees the page at every step: never a strip the window grew by left black
    // (or showing what was there before) until the page is drawn there. Every picture the screen
    // shows of the window on the way is looked at.
    void theWindowGrowsToTheBoardWithoutBlack()
    {
        Road road(QStringLiteral("orbicaster-growth"));
        int frames = 0;
        QList<QSize> sizes;
        QStringList faults;
        QString firstFaultSketch;
        // Kept to look at: the first picture at each size the window took, and the faulty ones.
        QList<QPair<QString, QImage>> kept;
        walkToBoard(road, false, false, [&] {
            WindowFrames screen(road.window);
            QVERIFY(screen.isValid());
            QElapsedTimer clock;
            clock.start();
            qint64 settledSince = -1;
            while (clock.elapsed() < patience) {
                QImage picture;
                QRect bounds;
                if (!screen.take(&picture, &bounds))
                    continue;
                ++frames;
                const QString strip = blackStrip(picture);
                const QString name = QStringLiteral("frame-%1-%2x%3").arg(frames, 4, 10, QLatin1Char('0'))
                                         .arg(bounds.width()).arg(bounds.height());
                if (!strip.isEmpty()) {
                    // The first fault drawn out: where the black lies tells what showed there.
                    if (faults.isEmpty())
                        firstFaultSketch = name + blackSketch(picture);
                    faults << name + QStringLiteral(": ") + strip;
                    if (faults.size() <= 8)
                        kept.append({name + QStringLiteral("-black.png"), picture});
                }
                if (sizes.isEmpty() || sizes.constLast() != bounds.size()) {
                    sizes << bounds.size();
                    settledSince = clock.elapsed();
                    if (kept.size() < 40)
                        kept.append({name + QStringLiteral(".png"), picture});
                } else if (bounds.size() != road.loginSize && clock.elapsed() - settledSince > 1500) {
                    break;
                }
            }
        });
        if (QTest::currentTestFailed())
            return;
        // ORBICASTER_FRAMES_DIR keeps them after the test.
        const QString looks = qEnvironmentVariableIsEmpty("ORBICASTER_FRAMES_DIR")
            ? road.folders.folder("frames")
            : QString::fromLocal8Bit(qgetenv("ORBICASTER_FRAMES_DIR"));
        QDir().mkpath(looks);
        for (const auto &picture : qAsConst(kept))
            picture.second.save(looks + QLatin1Char('/') + picture.first);
        QStringList steps;
        for (const QSize &size : qAsConst(sizes))
            steps << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        qInfo("%d pictures of the window, sizes %s; kept in %s", frames, qPrintable(steps.join(QLatin1Char(' '))),
              qPrintable(looks));
        // The window did grow under the watch.
        QVERIFY2(sizes.size() >= 2 && sizes.constLast().width() > road.loginSize.width(),
                 qPrintable(steps.join(QLatin1Char(' '))));
        // A failure message is cut at a thousand characters; the sketch goes before it.
        if (!firstFaultSketch.isEmpty())
            qInfo("%s", qPrintable(firstFaultSketch));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        Program::Process &program = *road.program;
        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), road.diagnostics().constData());
        QVERIFY2(program.endedWith(0), road.diagnostics().constData());
        // Nor did the growth cost a QML warning.
        const QString log = Program::readText(Program::logPath(road.folders.home()));
        QVERIFY2(!log.isEmpty(), "no log written");
        const QStringList complaints = Program::qmlComplaints(log);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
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

        // SHARE, left in the header, next to LEAVE; the picker comes with the first screen chosen,
        // and its Share button casts it.
        startSharing(road, true);
        if (QTest::currentTestFailed())
            return;

        // The hub decodes the cast, and its picture follows the blinking corner.
        QList<HubProcess::VideoReport> live;
        if (!hubPictureComesTo(
                hub,
                [](const QList<HubProcess::VideoReport> &reports) {
                    return reports.last().frames > reports.first().frames && lumaSpread(reports) > 15;
                },
                &live))
            QFAIL(Waiting::told("live spread " + QByteArray::number(lumaSpread(live)), diagnostics(), __FILE__, __LINE__));

        // The bar at the top of the screen: its first button pauses.
        const QStringList bars = shareBars(program);
        QVERIFY2(!bars.isEmpty(), "no share bar");
        const Geometry bar = windowGeometry(bars.first());
        save(grabScreen(QRect(bar.origin - QPoint(20, 0), bar.size + QSize(40, 10))), "share-bar.png");
        // The bar widens and moves: for a text the session has to tell (a busy machine's late
        // answer), and for a hover tip a second after the pointer rests on a button, narrowing
        // again a little later. A look taken while it does (the window already at its new place,
        // its picture not yet) would find the row where it is not. So each click looks again, at
        // the bar standing still with its own white at the corner, for the row's first button
        // (pause) or its last (the menu), as the leftmost or rightmost ink of the row.
        struct RowButton
        {
            QPoint at{-1, -1};
            // Where the bar stood at the look that found the button.
            QRect bar;
        };
        const auto rowButton = [&bars](bool last) {
            RowButton found;
            Waiting::holdsWithin(
                [&] {
                    const Geometry now = windowGeometry(bars.first());
                    const QImage still = stillPicture(bars.first());
                    if (still.isNull() || still.height() < 25 || windowGeometry(bars.first()).rect() != now.rect())
                        return false;
                    const QColor ground = still.pixelColor(2, 2);
                    if (!near(ground, Qt::white))
                        return false;
                    for (int step = 0; step < still.width() - 4; ++step) {
                        const int x = last ? still.width() - 3 - step : 2 + step;
                        for (int y = 4; y < 21; ++y) {
                            if (!near(still.pixelColor(x, y), ground)) {
                                found = {now.origin + QPoint(last ? x - 9 : x + 9, 12), now.rect()};
                                return true;
                            }
                        }
                    }
                    return false;
                },
                patience);
            return found;
        };
        // A click that the program did not take is clicked again only when the bar moved between
        // the look that found the button and the click (looked at again and again meanwhile, and
        // right after the click): the pointer then went down where the button no longer was. A
        // click on a bar that stood still and was not taken, or a QML complaint or an error the
        // program told of meanwhile, fails the test at once; so do three clicks that change nothing.
        using TryingAgain::Failure;
        const auto clickOnBar = [&bars, &road](const RowButton &button, const QString &name, auto taken) {
            if (button.at.x() < 0)
                return Failure::unexplained(QStringLiteral("no %1 on the share bar").arg(name));
            const int logFrom = Program::readText(Program::logPath(road.folders.home())).size();
            QRect movedTo = button.bar;
            const auto lookAtTheBar = [&] {
                const QRect now = windowGeometry(bars.first()).rect();
                if (now != button.bar)
                    movedTo = now;
            };
            if (!moveTo(button.at))
                return Failure::unexplained(QStringLiteral("the pointer did not move"));
            for (int look = 0; look < 3; ++look) {
                lookAtTheBar();
                QTest::qWait(100);
            }
            lookAtTheBar();
            if (!xdotool({QStringLiteral("click"), QStringLiteral("1")}))
                return Failure::unexplained(QStringLiteral("the click was not made"));
            lookAtTheBar();
            if (Waiting::holdsWithin(taken, 20000))
                return Failure::none();
            const QString since = Program::readText(Program::logPath(road.folders.home())).mid(logFrom);
            const QStringList complaints = Program::qmlComplaints(since);
            if (!complaints.isEmpty())
                return Failure::unexplained(QStringLiteral("the program complained of its QML: ")
                                            + complaints.join(QLatin1Char('\n')));
            const QStringList errors = since.split(QLatin1Char('\n')).filter(QStringLiteral("\"activity\":\"error\""));
            if (!errors.isEmpty())
                return Failure::unexplained(QStringLiteral("the program told of an error: ") + errors.join(QLatin1Char('\n')));
            const auto rect = [](const QRect &r) {
                return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
            };
            if (movedTo == button.bar) {
                return Failure::unexplained(QStringLiteral("the click at %1,%2 on the %3 did not take, and the bar stood still at %4")
                                                .arg(button.at.x())
                                                .arg(button.at.y())
                                                .arg(name, rect(button.bar)));
            }
            return Failure::explained(QStringLiteral("the click on the %1 landed while the bar moved (%2, then %3)")
                                          .arg(name, rect(button.bar), rect(movedTo)));
        };
        // Empty once the program took the click, else what happened.
        const auto clickUntilTaken = [&](bool last, const QString &name, auto taken) -> QByteArray {
            Failure failure;
            for (int attempt = 1; attempt <= 3; ++attempt) {
                failure = clickOnBar(rowButton(last), name, taken);
                if (failure.kind != Failure::Explained)
                    return failure.what.toUtf8();
                qInfo("%s: the person clicks again", qPrintable(failure.what));
            }
            return "three clicks in a row landed while the bar moved, the last time: " + failure.what.toUtf8();
        };
        // Whether the program took a click on the pause button is read from its log, which says
        // each pause and resume: the button's icon also changes with its hover look, which a busy
        // machine draws late, after a click that was lost.
        const auto clickTakes = [&](const QString &said) {
            const int before = road.heardTimes(said);
            return clickUntilTaken(false, QStringLiteral("pause button"), [&] { return road.heardTimes(said) > before; });
        };
        QByteArray notTaken = clickTakes(QStringLiteral("pausing the cast of"));
        if (!notTaken.isEmpty())
            QFAIL(Waiting::told(notTaken, diagnostics(), __FILE__, __LINE__).constData());

        // Paused, the hub keeps receiving the picture as it stood.
        QList<HubProcess::VideoReport> paused;
        if (!hubPictureComesTo(
                hub, [](const QList<HubProcess::VideoReport> &reports) { return lumaSpread(reports) < 6; }, &paused))
            QFAIL(Waiting::told("paused spread " + QByteArray::number(lumaSpread(paused)), diagnostics(), __FILE__,
                                __LINE__));

        notTaken = clickTakes(QStringLiteral("resuming the cast of"));
        if (!notTaken.isEmpty())
            QFAIL(Waiting::told(notTaken, diagnostics(), __FILE__, __LINE__).constData());
        QList<HubProcess::VideoReport> resumed;
        if (!hubPictureComesTo(
                hub, [](const QList<HubProcess::VideoReport> &reports) { return lumaSpread(reports) > 15; }, &resumed))
            QFAIL(Waiting::told("resumed spread " + QByteArray::number(lumaSpread(resumed)), diagnostics(), __FILE__,
                                __LINE__));

        // The menu at the bar's right end; its last item ends the cast. A click that opened
        // nothing is judged as the pause button's.
        QStringList menus;
        const auto menuOpen = [&] {
            return !(menus = windowsOf(program.pid(), QStringLiteral("Screen Share Menu"))).isEmpty()
                && !stillPicture(menus.first()).isNull();
        };
        notTaken = clickUntilTaken(true, QStringLiteral("menu button"), menuOpen);
        if (!notTaken.isEmpty())
            QFAIL(Waiting::told(notTaken, diagnostics(), __FILE__, __LINE__).constData());
        const Geometry menuWindow = windowGeometry(menus.first());
        save(grabScreen(QRect(QPoint(bar.origin.x() - 20, 0),
                              QSize(bar.size.width() + 260, menuWindow.origin.y() + menuWindow.size.height() + 10))),
             "share-bar-menu.png");
        QVERIFY(clickAt(menuWindow.origin + QPoint(menuWindow.size.width() / 2, menuWindow.size.height() - 26)));
        WAIT_VERIFY2(hub.requestCount(QStringLiteral("disconnect")) == 1, diagnostics().constData(), patience);
        QVERIFY2(hubPictureStops(hub), diagnostics().constData());
        WAIT_VERIFY(windowsOf(program.pid(), QStringLiteral("Screen Share")).isEmpty(), patience);

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
    }

    // A cast never runs without its bar: the bar closed the way any window is closed (here the
    // window manager's close, as its close key or button asks it) ends the cast as the bar's own
    // end entry does, and the main window is back in its place.
    void closingTheShareBarEndsTheCast()
    {
        Road road(QStringLiteral("orbicaster-barclose"));
        walkToBoard(road, false);
        if (QTest::currentTestFailed())
            return;
        Program::Process &program = *road.program;
        HubProcess &hub = road.hub;
        const QString window = road.window;
        const auto diagnostics = [&road] { return road.diagnostics(); };
        startSharing(road, false);
        if (QTest::currentTestFailed())
            return;
        const QStringList bars = shareBars(program);
        QVERIFY2(!bars.isEmpty(), "no share bar");
        // While casting, the bar is the program's only window on the screen.
        WAIT_VERIFY(!mapped(window), patience);

        QVERIFY(ChildProcess::run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), bars.first()})
                    .succeeded());
        WAIT_VERIFY2(hub.requestCount(QStringLiteral("disconnect")) == 1, diagnostics().constData(), patience);
        WAIT_VERIFY(windowsOf(program.pid(), QStringLiteral("Screen Share")).isEmpty(), patience);
        WAIT_VERIFY(mapped(window), patience);
        // The board again, at the front: its LEAVE button is where a person looks for it.
        QImage back;
        WAIT_VERIFY2(boardShown(back = stillPicture(window)), "the board is not back after the bar closed", patience);
        back.save(road.folders.folder("screenshots") + QStringLiteral("/bar-closed.png"));
        // The hub's picture stands still: nothing is cast any more.
        QVERIFY2(hubPictureStops(hub), diagnostics().constData());
        QVERIFY2(program.isRunning(), diagnostics().constData());

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
    }

    // What the session has to tell the user shows in one line at the foot of the window, under the
    // board: here that the hub does not let its canvas be viewed, asked for from the header. The
    // text stays when the session ends, on the login page the window returns to, until the person
    // dismisses it with its cross; the next connection attempt takes such a text away.
    void theBoardSaysWhatTheSessionHasToTell()
    {
        Road road(QStringLiteral("orbicaster-status"));
        walkToBoard(road, false);
        if (QTest::currentTestFailed())
            return;
        Program::Process &program = *road.program;
        HubProcess &hub = road.hub;
        const QString window = road.window;
        const auto diagnostics = [&road] { return road.diagnostics(); };

        // This hub does not let its canvas be viewed; it says so as its features change.
        WAIT_VERIFY2(!hub.lastClient().isEmpty(), diagnostics().constData(), patience);
        const int featureUpdates = road.heardTimes(featuresTaken);
        hub.sendPeerRequest(hub.lastClient(),
                            {{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                             {QStringLiteral("data"), QVariantMap {{QStringLiteral("productName"), QStringLiteral("TestHub")}}}});
        WAIT_VERIFY2(road.heardTimes(featuresTaken) > featureUpdates, diagnostics().constData(), patience);
        QImage board;
        WAIT_VERIFY2(boardShown(board = stillPicture(window)), "the board does not stand still", patience);
        QVERIFY2(!mainWindowStatusMark(board).isValid(), "a text on the board before anything was said");
        const QRect header(board.width() / 2, 0, board.width() / 2, 60);
        const QRect showFeed = patchLike(board.copy(header), primaryColour, QSize(140, 25));
        QVERIFY2(showFeed.isValid(), "no button for the hub's canvas in the header");
        QVERIFY(clickAt(windowGeometry(window).origin + header.topLeft() + showFeed.center()));

        // The line at the foot of the board, with the text readable between its mark and its
        // cross; the header keeps its controls.
        QRect mark;
        WAIT_VERIFY2((mark = mainWindowStatusMark(board = stillPicture(window))).isValid(), diagnostics().constData(),
                     patience);
        save(board, "status-message.png");
        QVERIFY(mark.bottom() < board.height() - 2);
        int ink = 0;
        darkInk(board, QRect(mark.right() + 4, mark.top(), board.width() - mark.right() - 50, mark.height()), &ink);
        QVERIFY2(ink > 200, qPrintable(QStringLiteral("the text has %1 points of ink").arg(ink)));
        QVERIFY2(boardShown(board), "no LEAVE button with the text shown");

        // Leaving, the login page the window returns to still says it.
        const QPoint leave = centreOfColour(board.copy(0, 0, board.width(), 60), leaveColour);
        QVERIFY(clickAt(windowGeometry(window).origin + leave));
        WAIT_VERIFY2(windowGeometry(window).size == road.loginSize, diagnostics().constData(), patience);
        QImage login;
        WAIT_VERIFY2(looksDrawn(login = stillPicture(window)) && (mark = mainWindowStatusMark(login)).isValid(),
                     "the text went with the session", patience);
        save(login, "status-message-login.png");

        // Its cross dismisses it, and the login page has the whole window again.
        const QPoint cross = dismissCross(login, mark);
        QVERIFY2(cross.x() >= 0, "no cross at the text's end");
        QVERIFY(clickAt(windowGeometry(window).origin + cross));
        WAIT_VERIFY2(!mainWindowStatusMark(login = stillPicture(window)).isValid() && looksDrawn(login),
                     "the dismissed text stays", patience);
        login.save(road.folders.folder("screenshots") + QStringLiteral("/status-message-dismissed.png"));

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
        const QStringList complaints = qmlComplaints(road);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
    }

    // While casting the bar is the only window: a text said then shows in the bar, which grows to
    // hold it under its buttons; its cross dismisses it. A file from the hub that no folder takes
    // is such a text, and one the person must see: it waits, and the main window shows it when it
    // comes back as the cast ends.
    void theShareBarSaysWhatTheSessionHasToTell()
    {
        Road road(QStringLiteral("orbicaster-barstatus"));
        QVERIFY(road.folders.isValid());
        blockDownloads(road.folders);
        if (QTest::currentTestFailed())
            return;
        walkToBoard(road, false);
        if (QTest::currentTestFailed())
            return;
        Program::Process &program = *road.program;
        HubProcess &hub = road.hub;
        const QString window = road.window;
        const auto diagnostics = [&road] { return road.diagnostics(); };
        const QString sample = road.folders.folder("hub") + QStringLiteral("/minutes.txt");
        {
            QFile file(sample);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("the minutes of the meeting\n");
        }
        startSharing(road, false);
        if (QTest::currentTestFailed())
            return;
        const QStringList bars = shareBars(program);
        QVERIFY2(!bars.isEmpty(), "no share bar");
        const Geometry plain = windowGeometry(bars.first());
        QCOMPARE(plain.size.height(), 25);

        // The file cannot be saved: the bar grows and says so under its buttons.
        WAIT_VERIFY2(!hub.lastClient().isEmpty(), diagnostics().constData(), patience);
        hub.sendFile(hub.lastClient(), sample);
        QImage bar;
        QRect mark;
        const auto barSaysIt = [&] {
            if (windowGeometry(bars.first()).size.height() <= 40)
                return false;
            bar = stillPicture(bars.first());
            mark = statusMark(bar, QRect(0, 25, 20, bar.height() - 25));
            return mark.isValid();
        };
        WAIT_VERIFY2(barSaysIt(), (QByteArray("no text in the bar\n") + diagnostics()).constData(), patience);
        const Geometry grown = windowGeometry(bars.first());
        QCOMPARE(grown.origin.y(), 0);
        save(grabScreen(QRect(grown.origin - QPoint(20, 0), grown.size + QSize(40, 10))), "share-bar-message.png");
        int ink = 0;
        darkInk(bar, QRect(mark.right() + 4, mark.top(), bar.width() - mark.right() - 40, mark.height()), &ink);
        QVERIFY2(ink > 100, qPrintable(QStringLiteral("the bar's text has %1 points of ink").arg(ink)));

        // Its cross dismisses it; the bar is as it was.
        const QPoint cross = dismissCross(bar, mark);
        QVERIFY2(cross.x() >= 0, "no cross at the bar's text");
        QVERIFY(clickAt(grown.origin + cross));
        Geometry after;
        WAIT_VERIFY2((after = windowGeometry(bars.first())).size == plain.size,
                     qPrintable(QStringLiteral("the bar is %1x%2, it was %3x%4\n")
                       .arg(after.size.width())
                       .arg(after.size.height())
                       .arg(plain.size.width())
                       .arg(plain.size.height())
                                + diagnostics()),
                     patience);

        // Another file that cannot be saved, and the bar closed before the person read it: the
        // cast ends, and the board that comes back says it.
        hub.sendFile(hub.lastClient(), sample);
        WAIT_VERIFY2(windowGeometry(bars.first()).size.height() > 40, diagnostics().constData(), patience);
        QVERIFY(ChildProcess::run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), bars.first()})
                    .succeeded());
        WAIT_VERIFY(windowsOf(program.pid(), QStringLiteral("Screen Share")).isEmpty(), patience);
        WAIT_VERIFY(mapped(window), patience);
        QImage board;
        WAIT_VERIFY2((mark = mainWindowStatusMark(board = stillPicture(window))).isValid(),
                     "the board does not say what the bar said", patience);
        board.save(road.folders.folder("screenshots") + QStringLiteral("/status-message-after-cast.png"));
        const QPoint boardCross = dismissCross(board, mark);
        QVERIFY2(boardCross.x() >= 0, "no cross at the board's text");
        QVERIFY(clickAt(windowGeometry(window).origin + boardCross));
        WAIT_VERIFY2(boardShown(board = stillPicture(window)) && !mainWindowStatusMark(board).isValid(),
                     "the dismissed text stays on the board", patience);

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
        const QStringList complaints = qmlComplaints(road);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
    }

    // The login page as a person meets it on a first start, with no broker set up: the key field
    // says what to type, also with the keyboard in it; a text of a key's length that can be no
    // key (letters outside the key alphabet) is refused at once, under the field, and nothing is
    // tried. The missing broker is one line of the log, not an error every minute.
    void loginPageSaysWhatToTypeAndRefusesWhatNamesNoHub()
    {
        const Program::RunFolders folders(QStringLiteral("orbicaster-login"));
        QVERIFY(folders.isValid());
        m_shots = qEnvironmentVariableIsEmpty("ORBICASTER_SCREENSHOT_DIR")
            ? folders.folder("screenshots")
            : QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        QDir().mkpath(m_shots);
        // The managers look for their broker again every half second instead of every minute.
        QSettings(folders.home() + QStringLiteral("/.config/Q7N/Orbicaster.conf"), QSettings::IniFormat)
            .setValue(QStringLiteral("netMessengerRetryDelay"), 500);
        Program::Process program(folders.environment(), folders.home(), QStringList());
        QVERIFY2(program.waitForWindow(), program.diagnostics().constData());
        const QString window = program.windowId();
        const QString logPath = Program::logPath(folders.home());
        WAIT_VERIFY(windowGeometry(window).size == QSize(600, 700), Program::startTimeoutMs);
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        QImage login;
        WAIT_VERIFY(looksDrawn(login = stillPicture(window)), Program::startTimeoutMs);

        // The field left of the disabled CONNECT button shows its placeholder.
        const QRect connect = patchLike(login, disabledPrimaryColour, QSize(110, 35));
        QVERIFY2(connect.isValid(), "no CONNECT button on the login page");
        const QRect field(connect.left() - 10 - 250, connect.top(), 250, connect.height());
        QVERIFY2(greyInk(login.copy(field)) > 40, "the key field shows no placeholder");

        QVERIFY(typeText(QStringLiteral("IOIO-IOIO")));
        WAIT_VERIFY2(patchLike(stillPicture(window), primaryColour, QSize(110, 35)).isValid(),
                     "the typed text did not reach the key field", patience);
        const int roundsBefore = Program::readText(logPath).count(QStringLiteral("PortChecker: Checking"));
        QVERIFY(pressKey(QStringLiteral("Return")));
        // Said under the field, in the warning colour.
        const QRect underField(field.left(), field.bottom(), field.width() + 120, 40);
        QImage told;
        WAIT_VERIFY2(warningInk((told = stillPicture(window)).copy(underField)) > 40, "no word under the key field",
                     patience);
        save(told, "invalid-key.png");

        // Nothing was tried, now or later: the log says the text was refused and never names it as
        // a key, while several rounds of looking for the broker pass (the log is written out every
        // few seconds, so more of them than those seconds take); the login page stays as it is,
        // with no connecting popup over it.
        WAIT_VERIFY(Program::readText(logPath).contains(QStringLiteral("refused to connect to IOIO-IOIO")), patience);
        WAIT_VERIFY(Program::readText(logPath).count(QStringLiteral("PortChecker: Checking")) >= roundsBefore + 12,
                    patience);
        const QString log = Program::readText(logPath);
        QVERIFY2(!log.contains(QStringLiteral("RabbitManager Error")), qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("no broker configured")), 1);
        // Tried, the text would have gone to the broker relay as the key "ioioioio".
        QVERIFY2(!log.contains(QStringLiteral("ioioioio")), qPrintable(log));
        QImage later;
        WAIT_VERIFY(!(later = stillPicture(window)).isNull(), patience);
        QVERIFY2(warningInk(later.copy(underField)) > 40, "the word under the key field went");
        QVERIFY2(patchLike(later, primaryColour, QSize(110, 35)).isValid(), "the login page is covered");

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), program.diagnostics().constData());
        QVERIFY2(program.endedWith(0), program.diagnostics().constData());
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
        WAIT_VERIFY2(!hub.lastClient().isEmpty(), diagnostics().constData(), patience);
        const int featureUpdates = road.heardTimes(featuresTaken);
        hub.sendPeerRequest(hub.lastClient(),
                            {{QStringLiteral("request"), QStringLiteral("updateSupportedFeatures")},
                             {QStringLiteral("data"), QVariantMap {{QStringLiteral("productName"), QStringLiteral("TestHub")},
                                                                   {QStringLiteral("sendSketchEnabled"), true},
                                                                   {QStringLiteral("sendNoteEnabled"), true}}}});
        WAIT_VERIFY2(road.heardTimes(featuresTaken) > featureUpdates, diagnostics().constData(), patience);

        // "Show Locally-Rendered Canvas", the wide button at the header's right.
        QImage board;
        WAIT_VERIFY2(boardShown(board = stillPicture(window)), "the board does not stand still", patience);
        const QRect header(board.width() / 2, 0, board.width() / 2, 60);
        const QRect showCanvas = patchLike(board.copy(header), primaryColour, QSize(190, 25));
        QVERIFY2(showCanvas.isValid(), "no button for the local canvas in the header");
        QVERIFY(clickAt(windowGeometry(window).origin + header.topLeft() + showCanvas.center()));

        // The tools at the left under the header: the open send group (secondary colour) and its
        // entries below it, the note first and the sketch second.
        const QRect toolsArea(0, 50, 80, board.height() - 50);
        QRect sendGroup;
        WAIT_VERIFY2((sendGroup = patchLike((board = stillPicture(window)).copy(toolsArea), secondaryColour, QSize(40, 30)))
                         .isValid(),
                     "no tools menu beside the canvas", patience);
        const int entryHeight = 34;
        const QPoint sketchEntry = toolsArea.topLeft() + QPoint(sendGroup.center().x(), sendGroup.bottom() + entryHeight * 3 / 2);
        QVERIFY(clickAt(windowGeometry(window).origin + sketchEntry));

        // The sketch panel: SEND SKETCH at its foot, the pad right above it.
        const QRect panelArea(60, 50, 400, board.height() - 50);
        QRect send;
        const auto sendButton = [&] {
            board = stillPicture(window);
            send = QRect();
            for (const QRect &patch : patchesOfColour(board.copy(panelArea), secondaryColour)) {
                if (patch.width() > 80 && patch.height() >= 24 && patch.height() <= 40 && (!send.isValid() || patch.x() > send.x()))
                    send = patch;
            }
            return send.isValid();
        };
        WAIT_VERIFY2(sendButton(), "no SEND SKETCH button in the tools", patience);
        // Kept with the test's folders for a failure's look, not among the README's pictures.
        const QString looks = road.folders.folder("screenshots");
        QDir().mkpath(looks);
        board.save(looks + QStringLiteral("/tools-sketch-open.png"));
        send.translate(panelArea.topLeft());
        const QPoint origin = windowGeometry(window).origin;
        QVERIFY(drawLine(origin + QPoint(send.left() - 100, send.top() - 120), origin + QPoint(send.left() + 60, send.top() - 40)));
        QImage drawn;
        WAIT_VERIFY(!(drawn = stillPicture(window)).isNull(), patience);
        drawn.save(looks + QStringLiteral("/tools-sketch-drawn.png"));
        QVERIFY(clickAt(origin + send.center()));

        WAIT_VERIFY2(!hub.requests(QStringLiteral("displaySketch")).isEmpty(), diagnostics().constData(), patience);
        const QVariantList strokes = hub.requests(QStringLiteral("displaySketch")).constFirst().value(QStringLiteral("drawingPaths")).toList();
        QCOMPARE(strokes.size(), 1);
        QVERIFY(strokes.constFirst().toMap().value(QStringLiteral("points")).toList().size() >= 2);

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
    }

    // A file from the hub that the download folder cannot take (here: a folder on a file system
    // that is full) is not lost: it waits in the folder the program keeps for unsaved downloads,
    // and the board says that it could not be saved and where it is. It is still there after the
    // program ended.
    void aDownloadTheFolderCannotTakeIsKept()
    {
        Road road(QStringLiteral("orbicaster-unsaved"));
        QVERIFY(road.folders.isValid());
        const QString full = road.folders.folder("full");
        if (!ChildProcess::run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                         QStringLiteral("size=64k"), QStringLiteral("tmpfs"), full})
                 .succeeded())
            QSKIP("no small file system can be made here (needs a mount namespace of the test's own)");
        const auto unmount = qScopeGuard([full] { ChildProcess::run(QStringLiteral("umount"), {full}); });
        {
            QFile filler(full + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
            }
        }
        QSettings(road.folders.home() + QStringLiteral("/.config/Q7N/Orbicaster.conf"), QSettings::IniFormat)
            .setValue(QStringLiteral("downloadFolder"), full);
        const QString served = road.folders.folder("served") + QStringLiteral("/Quarterly figures.pdf");
        QByteArray bytes;
        for (int i = 0; bytes.size() < 300000; ++i)
            bytes.append(QByteArray::number(i)).append(' ');
        {
            QFile file(served);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
        walkToBoard(road, false);
        if (QTest::currentTestFailed())
            return;
        Program::Process &program = *road.program;
        const QString window = road.window;
        const auto diagnostics = [&road] { return road.diagnostics(); };
        const QImage before = grab(window);

        road.hub.sendFile(road.hub.lastClient(), served);
        const QString kept =
            road.folders.home() + QStringLiteral("/.local/share/Q7N/Orbicaster/Unsaved downloads/Quarterly figures.pdf");
        const auto keptWhole = [&] {
            QFile file(kept);
            return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
        };
        WAIT_VERIFY2(keptWhole(), diagnostics().constData(), patience);
        WAIT_VERIFY2(road.heard(QStringLiteral("could not save Quarterly figures.pdf in \"%1\", kept it as %2").arg(full, kept)),
                     diagnostics().constData(), patience);
        // The window's foot says so: a line of text behind the warning colour's mark.
        const auto markPoints = [](const QImage &image) {
            const QImage foot = image.copy(0, image.height() - 150, 40, 150);
            int points = 0;
            for (int y = 0; y < foot.height(); ++y) {
                for (int x = 0; x < foot.width(); ++x)
                    points += near(foot.pixelColor(x, y), leaveColour);
            }
            return points;
        };
        QCOMPARE(markPoints(before), 0);
        QImage told;
        WAIT_VERIFY2(markPoints(told = stillPicture(window)) > 20, "no word of the download at the foot of the window",
                     patience);
        save(told, "download-not-saved.png");
        QVERIFY2(told.copy(0, told.height() - 150, told.width(), 150) != before.copy(0, before.height() - 150, before.width(), 150),
                 "the foot of the window shows nothing new");

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
        QVERIFY(keptWhole());
        // Nothing half-written in the full folder.
        QCOMPARE(QDir(full).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("filler")});
    }

    // The hub sends a file and ends the session while the file is still on its way: the file
    // still arrives whole in the download folder, and the window goes back to the login page.
    void aFileOnItsWayWhenTheHubEndsArrives()
    {
        Road road(QStringLiteral("orbicaster-lastfile"));
        QVERIFY(road.folders.isValid());
        const QString downloads = road.folders.folder("downloads");
        QSettings(road.folders.home() + QStringLiteral("/.config/Q7N/Orbicaster.conf"), QSettings::IniFormat)
            .setValue(QStringLiteral("downloadFolder"), downloads);
        const QString served = road.folders.folder("served") + QStringLiteral("/Minutes.pdf");
        QByteArray bytes;
        for (int i = 0; bytes.size() < 48 * 1024 * 1024; ++i)
            bytes.append(QByteArray::number(i)).append(' ');
        {
            QFile file(served);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
        walkToBoard(road, false);
        if (QTest::currentTestFailed())
            return;
        Program::Process &program = *road.program;
        const QString window = road.window;
        const auto diagnostics = [&road] { return road.diagnostics(); };

        const QString client = road.hub.lastClient();
        road.hub.sendFile(client, served);
        // The program has the file's first part when the hub's user ends the session.
        const QDir arriving(road.folders.home() + QStringLiteral("/.local/share/Q7N/Orbicaster/Cache/Temporary/ReceivedFiles"));
        WAIT_VERIFY2(!arriving.entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty(),
                     diagnostics().constData(), patience);
        road.hub.endSession(client, QStringLiteral("Meeting over"));
        WAIT_VERIFY2(windowGeometry(window).size == road.loginSize, diagnostics().constData(), patience);

        const auto arrived = [&] {
            QFile file(downloads + QStringLiteral("/Minutes.pdf"));
            return file.open(QIODevice::ReadOnly) && file.size() == bytes.size() && file.readAll() == bytes;
        };
        WAIT_VERIFY2(arrived(), diagnostics().constData(), patience);
        WAIT_VERIFY(arriving.entryList(QDir::Files | QDir::Hidden).isEmpty(), patience);
        QImage ended;
        WAIT_VERIFY(looksDrawn(ended = stillPicture(window)), patience);
        ended.save(road.folders.folder("screenshots") + QStringLiteral("/ended-with-file.png"));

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
        WAIT_VERIFY2(hub.conferenceViewers() == 1 && hub.conferenceShowing(), diagnostics().constData(),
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
        // Shown, and kept for a second and a half on end: a view that loses the picture again
        // starts the count anew (as does a grab in the middle of a frame, which may come out blank).
        QElapsedTimer shownFor;
        const auto feedKept = [&] {
            if (!feedShown()) {
                shownFor.invalidate();
                return false;
            }
            if (!shownFor.isValid())
                shownFor.start();
            return shownFor.elapsed() >= 1500;
        };
        WAIT_VERIFY2(feedKept(), diagnostics().constData(), patience);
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
        const QRect drawButton = viewButton.translated(3 * step);
        QVERIFY(clickAt(origin + drawButton.center()));
        // Draw is checked: its button wears the colour the View button wore.
        const auto drawChecked = [&] {
            const QRect around = drawButton.adjusted(-4, -4, 4, 4);
            for (const QRect &patch : patchesOfColour(grab(window).copy(around), secondaryColour)) {
                if (qAbs(patch.width() - 25) <= 4 && qAbs(patch.height() - 25) <= 4)
                    return true;
            }
            return false;
        };
        WAIT_VERIFY2(drawChecked(), "Draw is not checked", patience);
        const int before = hub.requestCount(QStringLiteral("remoteTouchEvent"));
        const QPoint middle = origin + picture.center();
        const auto moveSent = [&] {
            for (const QVariantMap &touch : hub.requests(QStringLiteral("remoteTouchEvent")).mid(before)) {
                if (touch.value(QStringLiteral("data")).toMap().value(QStringLiteral("phase")).toInt() == 1)
                    return true;
            }
            return false;
        };
        // The program sends moves while it sees the button held, at its rate; a busy one may see the
        // whole line at once. The button stays down until a move went.
        QVERIFY(drawLine(middle - QPoint(120, 0), middle + QPoint(120, 40),
                         [&] { return Waiting::holdsWithin(moveSent, patience); }));
        // The stroke reaches the hub whole, its lift last.
        const auto lastPhase = [&] {
            const QList<QVariantMap> touches = hub.requests(QStringLiteral("remoteTouchEvent")).mid(before);
            return touches.isEmpty() ? -1
                                     : touches.constLast().value(QStringLiteral("data")).toMap().value(QStringLiteral("phase")).toInt();
        };
        WAIT_VERIFY2(hub.requestCount(QStringLiteral("remoteTouchEvent")) >= before + 3 && lastPhase() == 3,
                     diagnostics().constData(), patience);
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

    // A hub canvas that cannot be opened is said so: the gateway's answer to the view's join is
    // too big for the session (it lists members with 100 KiB names), and the hub sends the
    // gateway's error in its place. The view stops retrieving the canvas, and the foot of the
    // window says that the hub's canvas could not be opened. The gateway is one of the test's own
    // behind the real hub, so that its answer can be that big.
    void aCanvasThatCannotBeOpenedIsSaidSo()
    {
        FakeGateway gateway;
        gateway.playVideoRoom(4321, &FakeGateway::oversizedAttendees);
        Road road(QStringLiteral("orbicaster-canvasrefused"), {QStringLiteral("--gateway"), gateway.url()});
        walkToBoard(road, false);
        if (QTest::currentTestFailed())
            return;
        Program::Process &program = *road.program;
        const QString window = road.window;
        const auto diagnostics = [&road] { return road.diagnostics(); };

        QImage board = grab(window);
        QVERIFY2(!mainWindowStatusMark(board).isValid(), "a text on the board before anything was said");
        const QRect header(board.width() / 2, 0, board.width() / 2, 60);
        const QRect showFeed = patchLike(board.copy(header), primaryColour, QSize(140, 25));
        QVERIFY2(showFeed.isValid(), "no button for the hub's canvas in the header");
        QVERIFY(clickAt(windowGeometry(window).origin + header.topLeft() + showFeed.center()));
        WAIT_VERIFY2(gateway.joinedOn.size() == 2, diagnostics().constData(), patience);
        WAIT_VERIFY2(road.heard(QStringLiteral("the hub's canvas could not be opened")), diagnostics().constData(),
                     patience);

        // The text as it stands once drawn.
        QRect mark;
        WAIT_VERIFY2((board = stillPicture(window), mark = mainWindowStatusMark(board)).isValid(),
                     diagnostics().constData(), patience);
        const QString looks = road.folders.folder("screenshots");
        QDir().mkpath(looks);
        board.save(looks + QStringLiteral("/canvas-not-opened.png"));
        int ink = 0;
        darkInk(board, QRect(mark.right() + 4, mark.top(), board.width() - mark.right() - 50, mark.height()), &ink);
        QVERIFY2(ink > 200, qPrintable(QStringLiteral("the text has %1 points of ink").arg(ink)));
        // The view has let its gateway session go.
        WAIT_VERIFY2(gateway.janusOf(gateway.joinedOn.last()).contains(QStringLiteral("destroy")),
                     diagnostics().constData(), patience);

        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), diagnostics().constData());
        QVERIFY2(program.endedWith(0), diagnostics().constData());
        const QStringList complaints = qmlComplaints(road);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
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
