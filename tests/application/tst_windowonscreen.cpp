// The program's main window as a person sees it on a screen of a given size: the real program on an
// X display of the test's own (Xvfb of that size with openbox), a hub in a process of its own, and
// nothing but keyboard and mouse input through the X server (XTest, by xdotool). On a screen
// smaller than the board the window takes what the screen can show, frame and all, and the share
// menu stands in the middle of the screen, also when the window was moved partly off it; a screen
// whose resolution changes under the window keeps it whole, and gives the page its size back
// when it grows again; when the hub ends the session, its popup shows whole, with the hub's
// reason, from its first frame and in a window of the size it stays at; a maximized window keeps
// its size for the board at the cost of one frame's wait; a dotted text that is no address is
// refused at once. What the person sees is saved as screenshots; with
// ORBICASTER_SCREENSHOT_DIR set they go there (scripts/screenshots.sh makes the README's pictures
// this way), else into the test's own folder.

#include "HubProcess.h"
#include "PersonAtScreen.h"
#include "ProgramLooks.h"
#include "ProgramProcess.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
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
const QString hubPassword = QStringLiteral("590417");

// An X display of the test's own, of one size, with a window manager as a desktop has one: Xvfb
// on a free display number (it reports the number it took) and openbox on it. Both end with it,
// by their own process ids.
class OwnDisplay
{
public:
    explicit OwnDisplay(const QSize &size)
    {
        m_xvfb.setStandardErrorFile(QProcess::nullDevice());
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QByteArray number;
        const QDeadlineTimer deadline(30000);
        while (!number.contains('\n') && !deadline.hasExpired() && m_xvfb.state() != QProcess::NotRunning) {
            if (m_xvfb.waitForReadyRead(1000))
                number += m_xvfb.readAllStandardOutput();
        }
        if (number.trimmed().isEmpty())
            return;
        m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setStandardErrorFile(QProcess::nullDevice());
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The window manager is there once it has claimed the screen.
        m_ready = Waiting::holdsWithin(
            [&] {
                return Program::toolOutput(QStringLiteral("xprop"),
                                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, environment)
                    .contains(QStringLiteral("window id"));
            },
            30000);
    }

    ~OwnDisplay()
    {
        for (QProcess *process : {static_cast<QProcess *>(&m_windowManager), static_cast<QProcess *>(&m_xvfb)}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    OwnDisplay(const OwnDisplay &) = delete;
    OwnDisplay &operator=(const OwnDisplay &) = delete;

    bool isValid() const { return m_ready; }
    QString name() const { return m_name; }

private:
    ChildProcess m_xvfb;
    ChildProcess m_windowManager;
    QString m_name;
    bool m_ready = false;
};

// The screen's pictures, taken from the X server directly. The server is held for each look at a
// window, so the window's bounds and its picture belong to the same moment.
class ScreenPictures
{
public:
    explicit ScreenPictures(const QString &display)
        : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
    {
    }

    ~ScreenPictures()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    ScreenPictures(const ScreenPictures &) = delete;
    ScreenPictures &operator=(const ScreenPictures &) = delete;

    bool isValid() const { return m_display; }

    // As the server has it now: the screen's resolution may have changed since the connection
    // was opened.
    QRect screen() const
    {
        if (!m_display)
            return {};
        ::Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        if (!XGetGeometry(m_display, DefaultRootWindow(m_display), &root, &x, &y, &width, &height, &border, &depth))
            return {};
        return QRect(0, 0, int(width), int(height));
    }

    // What the screen shows there.
    QImage take(const QRect &area) const
    {
        const QRect within = area.intersected(screen());
        if (within.isEmpty())
            return {};
        XImage *image = XGetImage(m_display, DefaultRootWindow(m_display), within.x(), within.y(), within.width(),
                                  within.height(), AllPlanes, ZPixmap);
        return convert(image);
    }

    QImage whole() const { return take(screen()); }

    // A window's picture as the screen shows it now (the part on the screen), and where that part
    // is; false when it is not on the screen.
    bool takeWindow(const QString &windowId, QImage *picture, QRect *bounds) const
    {
        const ::Window window = windowId.toULong(nullptr, 16);
        XGrabServer(m_display);
        XWindowAttributes attributes;
        int x = 0;
        int y = 0;
        ::Window child = 0;
        XImage *image = nullptr;
        if (XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable
            && XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child)) {
            *bounds = QRect(x, y, attributes.width, attributes.height).intersected(screen());
            if (!bounds->isEmpty())
                image = XGetImage(m_display, DefaultRootWindow(m_display), bounds->x(), bounds->y(), bounds->width(),
                                  bounds->height(), AllPlanes, ZPixmap);
        }
        XUngrabServer(m_display);
        XFlush(m_display);
        *picture = convert(image);
        return !picture->isNull();
    }

private:
    static QImage convert(XImage *image)
    {
        if (!image)
            return {};
        QImage picture;
        if (image->bits_per_pixel == 32)
            picture = QImage(reinterpret_cast<const uchar *>(image->data), image->width, image->height,
                             image->bytes_per_line, QImage::Format_RGB32)
                          .copy();
        XDestroyImage(image);
        return picture;
    }

    Display *m_display;
};

// The window manager's frame around a window: left, right, top and bottom.
QMargins frameExtents(const QString &windowId)
{
    const QString text = Program::toolOutput(QStringLiteral("xprop"),
                                             {QStringLiteral("-id"), windowId, QStringLiteral("_NET_FRAME_EXTENTS")});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(text);
    if (!match.hasMatch())
        return {};
    return QMargins(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(2).toInt(),
                    match.captured(4).toInt());
}

// Where the brightness jumps from one point to the next (the edges of text and controls) in an
// area of a picture, on every other row, and at how many points.
QRect sharpBox(const QImage &image, const QRect &area, int *points = nullptr)
{
    QRect box;
    int count = 0;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); y += 2) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = within.left(); x < within.right(); ++x) {
            if (qAbs(qGray(line[x]) - qGray(line[x + 1])) > 60) {
                box = box.united(QRect(x, y, 2, 1));
                ++count;
            }
        }
    }
    if (points)
        *points = count;
    return box;
}

// Where the points of one colour are in a picture.
QRect colourBox(const QImage &image, const QColor &colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (near(image.pixelColor(x, y), colour))
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

// The points of dark ink (text) in an area.
int darkInk(const QImage &image, const QRect &area)
{
    int count = 0;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x)
            count += qGray(image.pixel(x, y)) < 110;
    }
    return count;
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The display's screen takes another resolution, as its settings would give it. Xvfb's one
// output has no mode but the one it started with, so for a smaller size it is switched off and
// the screen shrinks to the size; at the size it started with, it comes on again at its mode.
bool changeResolution(const QSize &size, const QSize &native)
{
    const QRegularExpressionMatch output =
        QRegularExpression(QStringLiteral("^(\\S+) connected"), QRegularExpression::MultilineOption)
            .match(Program::toolOutput(QStringLiteral("xrandr"), {}));
    if (!output.hasMatch())
        return false;
    const QString name = output.captured(1);
    const QStringList arguments = size == native
        ? QStringList {QStringLiteral("--fb"), sizeText(size), QStringLiteral("--output"), name, QStringLiteral("--mode"),
                       sizeText(size)}
        : QStringList {QStringLiteral("--output"), name, QStringLiteral("--off"), QStringLiteral("--fb"), sizeText(size)};
    return ChildProcess::run(QStringLiteral("xrandr"), arguments).succeeded();
}

}

class tst_WindowOnScreen : public QObject
{
    Q_OBJECT

    QString m_shots;
    QString m_looks;

    // A picture for the README, when the test makes them.
    void save(const QImage &image, const QString &name)
    {
        QVERIFY2(!image.isNull(), qPrintable(name));
        QVERIFY2(image.save(m_shots + QLatin1Char('/') + name), qPrintable(name));
    }

    // Kept with the test's folders for a failure's look, not among the README's pictures.
    void keep(const QImage &image, const QString &name) { image.save(m_looks + QLatin1Char('/') + name); }

    // A display of the size, then a hub and the program on it, each with folders of the test's
    // own; the program starts once the hub is up, as it looks for the hub's services at its start.
    struct Road
    {
        Road(const QString &prefix, const QSize &screenSize, bool withHub = true)
            : display(screenSize)
            , folders(prefix)
        {
            if (!display.isValid())
                return;
            // Every tool, the hub and the program work on this display.
            qputenv("DISPLAY", display.name().toLocal8Bit());
            pictures = std::make_unique<ScreenPictures>(display.name());
            if (withHub)
                hub = std::make_unique<HubProcess>(QStringList {QStringLiteral("--password"), hubPassword},
                                                   folders.folder("hub"));
        }

        QByteArray diagnostics()
        {
            return (program ? program->diagnostics() : QByteArray("not started")) + "\nprogram log:\n"
                + Program::readText(Program::logPath(folders.home())).toUtf8() + "\nhub:\n"
                + (hub ? hub->transcript() : QByteArray("none"));
        }

        bool heard(const QString &logText) const
        {
            return Program::readText(Program::logPath(folders.home())).contains(logText);
        }

        // The window with its frame, where the screen has it.
        QRect framed() const { return windowGeometry(window).rect().marginsAdded(frameExtents(window)); }

        QImage windowPicture() const
        {
            QImage picture;
            QRect bounds;
            pictures->takeWindow(window, &picture, &bounds);
            return picture;
        }

        OwnDisplay display;
        const Program::RunFolders folders;
        std::unique_ptr<ScreenPictures> pictures;
        std::unique_ptr<HubProcess> hub;
        std::unique_ptr<Program::Process> program;
        QString window;
    };

    void startProgram(Road &road)
    {
        QVERIFY2(road.display.isValid(), "no display of the test's own (Xvfb with openbox)");
        QVERIFY(road.folders.isValid());
        m_shots = qEnvironmentVariableIsEmpty("ORBICASTER_SCREENSHOT_DIR")
            ? road.folders.folder("screenshots")
            : QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        QDir().mkpath(m_shots);
        // ORBICASTER_FRAMES_DIR keeps them after the test.
        m_looks = qEnvironmentVariableIsEmpty("ORBICASTER_FRAMES_DIR") ? road.folders.folder("looks")
                                                                       : QString::fromLocal8Bit(qgetenv("ORBICASTER_FRAMES_DIR"));
        QDir().mkpath(m_looks);
        if (road.hub)
            QVERIFY2(road.hub->waitForReady(), road.hub->transcript().constData());
        road.program = std::make_unique<Program::Process>(road.folders.environment(), road.folders.home(), QStringList());
        QVERIFY2(road.program->waitForWindow(), road.program->diagnostics().constData());
        road.window = road.program->windowId();
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), road.window}));
        QVERIFY2(Waiting::holdsWithin([&] { return looksDrawn(road.windowPicture()); }, Program::startTimeoutMs),
                 road.diagnostics().constData());
    }

    // The window's size, once it has kept it for a while.
    static QSize settledSize(Road &road)
    {
        QSize size = windowGeometry(road.window).size;
        QElapsedTimer still;
        still.start();
        const QDeadlineTimer deadline(patience);
        while (!deadline.hasExpired() && still.elapsed() < 1500) {
            QTest::qWait(100);
            const QSize now = windowGeometry(road.window).size;
            if (now != size) {
                size = now;
                still.restart();
            }
        }
        return size;
    }

    // The road from the login page to the board: the person types the hub's address, then the
    // password the hub asks for, after whatever else the person does while the hub asks. The
    // window grows for the board, unless the window manager keeps its size.
    void walkToBoard(Road &road, bool grows = true, const std::function<void()> &whileAsked = {})
    {
        const QSize loginSize = settledSize(road);
        QVERIFY(typeText(HubProcess::address()));
        const HubAsking asking = connectUntilTheHubAsks(road.folders.home(), patience);
        if (!asking.asked)
            QFAIL(Waiting::told(asking.why, road.diagnostics(), __FILE__, __LINE__).constData());
        // The popup takes the keyboard once it shows its content over the blurred page.
        QVERIFY2(Waiting::holdsWithin(
                     [&] {
                         const QImage picture = road.windowPicture();
                         const QRect popup = popupArea(picture);
                         return popup.isValid() && darkInk(picture, popup) > 100;
                     },
                     patience),
                 "the password popup does not come");
        if (whileAsked) {
            whileAsked();
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(typeText(hubPassword));
        QVERIFY(pressKey(QStringLiteral("Return")));
        WAIT_VERIFY2(road.hub->heardFromClient(), road.diagnostics().constData(), patience);
        if (grows)
            WAIT_VERIFY2(windowGeometry(road.window).size.width() > loginSize.width(),
                         road.diagnostics().constData(), patience);
        settledSize(road);
    }

    // The window with its frame lies on the screen, whole.
    static QString offTheScreen(Road &road)
    {
        const QRect framed = road.framed();
        const QRect screen = road.pictures->screen();
        if (screen.contains(framed))
            return QString();
        return QStringLiteral("the window with its frame (%1x%2 at %3,%4) runs over the %5x%6 screen")
            .arg(framed.width()).arg(framed.height()).arg(framed.x()).arg(framed.y())
            .arg(screen.width()).arg(screen.height());
    }

    // The board's header shows both its ends on the screen: the help button, a whole ring of the
    // primary colour at its right end, and LEAVE at its left.
    static QString headerEndsShown(Road &road)
    {
        const Geometry window = windowGeometry(road.window);
        const QRect headerEnd(window.origin.x() + window.size.width() - 50, window.origin.y(), 50, 50);
        const QRect ring = colourBox(road.pictures->take(headerEnd), primaryColour);
        if (ring.width() < 20 || ring.height() < 20 || ring.right() >= headerEnd.width() - 2
            || !road.pictures->screen().contains(headerEnd))
            return QStringLiteral("no whole help button at the header's right end, on the screen");
        const QImage whole = road.pictures->whole();
        if (centreOfColour(whole.copy(window.rect().intersected(whole.rect())), leaveColour).x() < 0)
            return QStringLiteral("no LEAVE button on the board");
        return QString();
    }

    // The screen takes the resolution, and the window, once it has settled, lies on it with its
    // frame and shows its page. What the screen shows is kept under the name.
    void resolutionBecomes(Road &road, const QSize &size, const QSize &native, const QString &name)
    {
        QVERIFY(changeResolution(size, native));
        WAIT_COMPARE(road.pictures->screen().size(), size, patience);
        WAIT_VERIFY2(offTheScreen(road).isEmpty(), offTheScreen(road).toUtf8(), patience);
        settledSize(road);
        keep(road.pictures->whole(), name);
        const QString fault = offTheScreen(road);
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QLatin1Char('\n') + road.diagnostics()));
        QVERIFY2(Waiting::holdsWithin([&] { return looksDrawn(road.windowPicture()); }, patience),
                 qPrintable(name + QStringLiteral(": the window shows no page")));
    }

    // The share menu over the window, in screen coordinates: where its content is, the one thing
    // sharp in the window while the board is blurred behind it (its header, first of all).
    static QRect shareMenuOnScreen(Road &road)
    {
        const QImage screen = road.pictures->whole();
        const QRect shown = windowGeometry(road.window).rect().intersected(screen.rect());
        int header = 0;
        sharpBox(screen, QRect(shown.topLeft(), QSize(shown.width(), 60)), &header);
        if (header > 10)
            return {};
        const QRect box = sharpBox(screen, shown);
        return box.width() > 300 && box.height() > 150 ? box : QRect();
    }

    // The share menu once it stands still (it grows to its height as it opens); none when it
    // does not come.
    static QRect shareMenuShown(Road &road)
    {
        QRect last;
        QRect menu;
        const bool still = Waiting::holdsWithin(
            [&] {
                last = menu;
                menu = shareMenuOnScreen(road);
                return menu.isValid() && menu == last;
            },
            patience);
        return still ? menu : QRect();
    }

    // Where a popup stands in a picture of the window: in the middle, when the rest of the window
    // is blurred behind it (a modal popup is open); none otherwise. The page's own text and edges
    // are sharp, and the blur leaves none of them.
    static QRect popupArea(const QImage &picture)
    {
        const QRect middle(picture.width() / 2 - 200, picture.height() / 2 - 120, 400, 240);
        int inMiddle = 0;
        int inAll = 0;
        sharpBox(picture, middle, &inMiddle);
        sharpBox(picture, picture.rect(), &inAll);
        return inAll - inMiddle < 20 ? middle.intersected(picture.rect()) : QRect();
    }

    // Closing the window ends the program in order, and nothing on the way cost a QML warning.
    static void closeAndCheck(Road &road)
    {
        Program::Process &program = *road.program;
        QVERIFY(program.closeWindow());
        QVERIFY2(program.waitForEnd(), road.diagnostics().constData());
        QVERIFY2(program.endedWith(0), road.diagnostics().constData());
        const QStringList complaints = Program::qmlComplaints(Program::readText(Program::logPath(road.folders.home())));
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
    }

    // SHARE, left in the header: the share menu opens.
    static bool pressShare(Road &road)
    {
        const QImage board = road.windowPicture();
        const QRect share = patchLike(board.copy(0, 0, board.width() / 3, 60), primaryColour, QSize(95, 25));
        return share.isValid() && clickAt(windowGeometry(road.window).origin + share.center());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (HubProcess::address().isEmpty())
            QSKIP("needs the test network namespace (scripts/test.sh)");
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "wmctrl", "xrandr"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
    }

    void theBoardFitsASmallScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1366x768") << QSize(1366, 768);
    }

    // A screen smaller than the board (1300 by 800): the login page and then the board take what
    // the screen can show with the window's frame, so its close button, its foot and the board's
    // help button are on the screen; the share menu stands in the middle of the screen, and in
    // the middle of what is left on it when the window was moved partly off it.
    void theBoardFitsASmallScreen()
    {
        QFETCH(QSize, screen);
        Road road(QStringLiteral("orbicaster-small"), screen);
        startProgram(road);
        if (QTest::currentTestFailed())
            return;
        const QString name = sizeText(screen);
        settledSize(road);
        keep(road.pictures->whole(), QStringLiteral("login-%1.png").arg(name));
        // The README shows the smallest screen.
        const bool forReadme = screen == QSize(1280, 720);
        QString fault = offTheScreen(road);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("login page: ") + fault));

        walkToBoard(road);
        if (QTest::currentTestFailed())
            return;
        const QImage whole = road.pictures->whole();
        if (forReadme)
            save(whole, QStringLiteral("board-%1.png").arg(name));
        keep(whole, QStringLiteral("board-%1.png").arg(name));
        fault = offTheScreen(road);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("board: ") + fault + QLatin1Char('\n') + road.diagnostics()));
        // The board is as large as the screen lets it be: it is not left at the login size.
        const QRect framed = road.framed();
        QVERIFY2(framed.width() >= screen.width() - 4 || windowGeometry(road.window).size.width() == 1300,
                 qPrintable(QStringLiteral("the board is %1 wide").arg(framed.width())));
        QVERIFY2(framed.height() >= screen.height() - 4 || windowGeometry(road.window).size.height() == 800,
                 qPrintable(QStringLiteral("the board is %1 high").arg(framed.height())));
        const Geometry window = windowGeometry(road.window);
        fault = headerEndsShown(road);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        // The share menu, in the middle of the screen: the window fills the screen, less its frame.
        QVERIFY(pressShare(road));
        QRect menu = shareMenuShown(road);
        QVERIFY2(menu.isValid(), "no share menu");
        if (forReadme)
            save(road.pictures->whole(), QStringLiteral("share-menu-%1.png").arg(name));
        keep(road.pictures->whole(), QStringLiteral("share-menu-%1.png").arg(name));
        QVERIFY2(road.pictures->screen().contains(menu), "the share menu runs off the screen");
        // In the middle of the window, which lies on the screen whole; and where the window fills
        // the screen, in the middle of the screen but for the frame's title bar.
        const QPoint offWindow = menu.center() - windowGeometry(road.window).rect().center();
        QVERIFY2(qAbs(offWindow.x()) <= 8 && qAbs(offWindow.y()) <= 8,
                 qPrintable(QStringLiteral("the share menu's middle is %1,%2 from the window's")
                                .arg(offWindow.x()).arg(offWindow.y())));
        if (road.framed().width() >= screen.width() - 2 && road.framed().height() >= screen.height() - 2) {
            const QPoint offScreen = menu.center() - road.pictures->screen().center();
            QVERIFY2(qAbs(offScreen.x()) <= 8 && qAbs(offScreen.y()) <= 8 + frameExtents(road.window).top() / 2,
                     qPrintable(QStringLiteral("the share menu's middle is %1,%2 from the screen's")
                                    .arg(offScreen.x()).arg(offScreen.y())));
        }
        QVERIFY(pressKey(QStringLiteral("Escape")));
        QVERIFY2(Waiting::holdsWithin([&] { return !shareMenuOnScreen(road).isValid(); }, patience), "the share menu stays");

        // Moved so that only its left 800 points are on the screen, the window shows the menu in
        // the middle of those.
        const int shown = 800;
        QVERIFY(xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), road.window,
                         QString::number(screen.width() - shown), QString::number(window.origin.y())}));
        WAIT_COMPARE(windowGeometry(road.window).origin.x(), screen.width() - shown, patience);
        QVERIFY(pressShare(road));
        menu = shareMenuShown(road);
        QVERIFY2(menu.isValid(), "no share menu in the moved window");
        keep(road.pictures->whole(), QStringLiteral("share-menu-moved-%1.png").arg(name));
        const Geometry moved = windowGeometry(road.window);
        const QRect visible = moved.rect().intersected(road.pictures->screen());
        QVERIFY2(visible.contains(menu), "the share menu runs off the screen in the moved window");
        const QPoint offVisible = menu.center() - visible.center();
        QVERIFY2(qAbs(offVisible.x()) <= 8 && qAbs(offVisible.y()) <= 8,
                 qPrintable(QStringLiteral("the share menu's middle is %1,%2 from the middle of the window's shown part")
                                .arg(offVisible.x()).arg(offVisible.y())));
        QVERIFY(pressKey(QStringLiteral("Escape")));

        closeAndCheck(road);
    }

    // The screen's resolution drops below the login page's height (700): the window, frame and
    // all, is on the screen, as high as the screen lets it be; back at the screen's own
    // resolution, it has the login page's size again.
    void theLoginPageFitsWhenTheScreenChanges()
    {
        const QSize native(1920, 1080);
        Road road(QStringLiteral("orbicaster-rescreen-login"), native, false);
        startProgram(road);
        if (QTest::currentTestFailed())
            return;
        const QSize loginSize = settledSize(road);

        resolutionBecomes(road, QSize(1024, 600), native, QStringLiteral("login-1024x600.png"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(windowGeometry(road.window).size.width(), loginSize.width());
        QVERIFY2(road.framed().height() >= 600 - 4, qPrintable(QString::number(road.framed().height())));
        resolutionBecomes(road, native, native, QStringLiteral("login-back.png"));
        if (QTest::currentTestFailed())
            return;
        // The window fits the larger screen as it is, so nothing shows that the program has yet
        // heard of the change: it gives the size back on its own time.
        WAIT_COMPARE(windowGeometry(road.window).size, loginSize, patience);

        closeAndCheck(road);
    }

    // The screen's resolution drops below the board (1300 by 800): the window, frame and all, is
    // on the screen, as large as the screen lets it be, with both ends of the board's header.
    // Back at the screen's own resolution, the board has its size again; a board the person
    // sized smaller keeps the person's size through both changes.
    void theBoardFitsWhenTheScreenChanges()
    {
        const QSize native(1920, 1080);
        Road road(QStringLiteral("orbicaster-rescreen-board"), native);
        startProgram(road);
        if (QTest::currentTestFailed())
            return;
        walkToBoard(road);
        if (QTest::currentTestFailed())
            return;
        const QSize boardSize = windowGeometry(road.window).size;
        QCOMPARE(boardSize, QSize(1300, 800));
        const QSize small(1280, 720);
        resolutionBecomes(road, small, native, QStringLiteral("board-%1.png").arg(sizeText(small)));
        if (QTest::currentTestFailed())
            return;
        const QRect framed = road.framed();
        QVERIFY2(framed.width() >= small.width() - 4 && framed.height() >= small.height() - 4,
                 qPrintable(QStringLiteral("the board with its frame is %1").arg(sizeText(framed.size()))));
        QString fault = headerEndsShown(road);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        resolutionBecomes(road, native, native, QStringLiteral("board-back.png"));
        if (QTest::currentTestFailed())
            return;
        WAIT_COMPARE(windowGeometry(road.window).size, boardSize, patience);

        // The person makes the board smaller than the small screen.
        const QSize personal(1000, 600);
        QVERIFY(xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), road.window,
                         QString::number(personal.width()), QString::number(personal.height())}));
        WAIT_COMPARE(windowGeometry(road.window).size, personal, patience);
        resolutionBecomes(road, small, native, QStringLiteral("personal-%1.png").arg(sizeText(small)));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(windowGeometry(road.window).size, personal);
        fault = headerEndsShown(road);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        resolutionBecomes(road, native, native, QStringLiteral("personal-back.png"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(windowGeometry(road.window).size, personal);

        closeAndCheck(road);
    }

    // The hub ends the session with a reason: the window goes back to the login page's size, and
    // its popup shows the reason. A person watching sees it whole from its first frame, in the
    // window at the size it stays at: never a popup without its words, never one in a window still
    // on its way to its size. Every picture the screen shows of the window on the way is looked at.
    void theEndOfTheSessionIsToldWhole()
    {
        Road road(QStringLiteral("orbicaster-ended"), QSize(1920, 1080));
        startProgram(road);
        if (QTest::currentTestFailed())
            return;
        const QSize loginSize = settledSize(road);
        walkToBoard(road);
        if (QTest::currentTestFailed())
            return;
        const QString client = road.hub->lastClient();
        QVERIFY(!client.isEmpty());
        const QString reason = QStringLiteral("The meeting in room 4 is over.");
        road.hub->endSession(client, reason);

        struct Frame
        {
            QImage picture;
            QSize size;
        };
        QList<Frame> frames;
        QElapsedTimer clock;
        clock.start();
        qint64 toldSince = -1;
        while (clock.elapsed() < patience) {
            QImage picture;
            QRect bounds;
            if (!road.pictures->takeWindow(road.window, &picture, &bounds))
                continue;
            const QRect popup = popupArea(picture);
            frames.append({picture, bounds.size()});
            if (popup.isValid() && darkInk(picture, popup) > 150 && bounds.size() == loginSize) {
                if (toldSince < 0)
                    toldSince = clock.elapsed();
                else if (clock.elapsed() - toldSince > 1500)
                    break;
            }
        }
        // Kept to look at: every picture that shows a popup, and the last one.
        const QString looks = m_looks;
        QStringList faults;
        int shown = 0;
        for (int i = 0; i < frames.size(); ++i) {
            const Frame &frame = frames.at(i);
            const QRect popup = popupArea(frame.picture);
            const QString name = QStringLiteral("frame-%1-%2").arg(i, 4, 10, QLatin1Char('0')).arg(sizeText(frame.size));
            if (!popup.isValid())
                continue;
            ++shown;
            if (shown <= 3)
                frame.picture.save(looks + QLatin1Char('/') + name + QStringLiteral(".png"));
            const int ink = darkInk(frame.picture, popup);
            if (ink <= 150 || frame.size != loginSize) {
                faults << QStringLiteral("%1: the popup (%2x%3) has %4 points of ink in a window of %5, not %6")
                              .arg(name).arg(popup.width()).arg(popup.height()).arg(ink).arg(sizeText(frame.size),
                                                                                              sizeText(loginSize));
                if (faults.size() <= 8)
                    frame.picture.save(looks + QLatin1Char('/') + name + QStringLiteral("-fault.png"));
            }
        }
        qInfo("%d pictures of the window, %d with the popup; kept in %s", int(frames.size()), shown, qPrintable(looks));
        QVERIFY2(toldSince >= 0, "the popup never showed its reason in the login page's window");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        save(road.windowPicture(), QStringLiteral("session-ended.png"));
        WAIT_VERIFY(road.heard(reason), 20000);

        closeAndCheck(road);
    }

    // The person maximizes the window on the login page, and the window manager keeps it at the
    // screen's size when the board arrives, while the page changes: the window's way to the
    // board's size costs one frame's wait, said in the log, and ends there; the board shows in the
    // window as it is.
    void theBoardArrivesInAMaximizedWindow()
    {
        Road road(QStringLiteral("orbicaster-maximized"), QSize(1920, 1080));
        startProgram(road);
        if (QTest::currentTestFailed())
            return;
        settledSize(road);
        // Maximized as the hub asks for its password: the login page's window is cheaper to draw
        // while the connection is made.
        QSize maximized;
        walkToBoard(road, false, [&] {
            QVERIFY(ChildProcess::run(QStringLiteral("wmctrl"),
                                      {QStringLiteral("-i"), QStringLiteral("-r"), road.window, QStringLiteral("-b"),
                                       QStringLiteral("add,maximized_vert,maximized_horz")})
                        .succeeded());
            WAIT_VERIFY2(windowGeometry(road.window).size.width() > 1800, road.diagnostics().constData(), patience);
            maximized = settledSize(road);
        });
        if (QTest::currentTestFailed())
            return;
        const QString gaveUp = QStringLiteral("Window resizer: the window stays at");
        WAIT_VERIFY2(road.heard(gaveUp), road.diagnostics().constData(), patience);
        const QString log = Program::readText(Program::logPath(road.folders.home()));
        const QString waited = QStringLiteral("Window resizer: the window manager has not taken a step");
        QVERIFY2(log.count(waited) <= 1, road.diagnostics().constData());
        QVERIFY2(!log.contains(waited) || log.indexOf(waited) < log.indexOf(gaveUp), road.diagnostics().constData());
        qInfo("frames that waited for the window manager: %d", int(log.count(waited)));
        QCOMPARE(windowGeometry(road.window).size, maximized);
        QVERIFY2(Waiting::holdsWithin([&] { return looksDrawn(road.windowPicture()); }, patience),
                 "the maximized window shows no board");

        closeAndCheck(road);
    }

    // A dotted text that is no address is refused at once, under the key field, whatever its
    // length: CONNECT stays grey for a short one, but Return still says why nothing happens, and
    // nothing is tried.
    void aDottedTextThatIsNoAddressIsRefused()
    {
        Road road(QStringLiteral("orbicaster-dotted"), QSize(1280, 720), false);
        startProgram(road);
        if (QTest::currentTestFailed())
            return;
        settledSize(road);
        const QImage login = road.windowPicture();
        const QRect connect = patchLike(login, disabledPrimaryColour, QSize(110, 35));
        QVERIFY2(connect.isValid(), "no CONNECT button on the login page");
        const QRect underField(connect.left() - 10 - 250, connect.bottom(), 250 + 10 + connect.width(), 40);

        QVERIFY(typeText(QStringLiteral("1.2.3")));
        QVERIFY(pressKey(QStringLiteral("Return")));
        // As soon as the program draws again; a loaded machine may take seconds for that. That no
        // attempt was made is told below, by the log and the page no popup covers.
        QVERIFY2(Waiting::holdsWithin([&] { return warningInk(road.windowPicture().copy(underField)) > 40; }, 20000),
                 "no word under the key field");
        save(road.windowPicture(), QStringLiteral("invalid-address.png"));
        // The log says so (it is written out every few seconds); by then an attempt would have
        // covered the page with its popup. CONNECT is still grey, and the word still there.
        WAIT_VERIFY(road.heard(QStringLiteral("refused to connect to 1.2.3")), 20000);
        const QImage later = road.windowPicture();
        QVERIFY2(patchLike(later, disabledPrimaryColour, QSize(110, 35)).isValid(), "the login page is covered");
        QVERIFY2(warningInk(later.copy(underField)) > 40, "the word under the key field went");

        closeAndCheck(road);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tst_WindowOnScreen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowonscreen.moc"
