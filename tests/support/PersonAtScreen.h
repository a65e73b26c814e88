#pragma once

// What a person at the test display does and sees, for tests that drive the real program from
// outside: keyboard and mouse through the X server (XTest, by xdotool), windows as the X server
// places them, and pictures of the screen where they are. A test that includes this runs under
// the display of scripts/test.sh and defines ORBICASTER_BINARY (ProgramProcess.h).

#include "AttemptFailure.h"
#include "ProgramProcess.h"

#include <QByteArray>
#include <QColor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtTest>

namespace Person {

struct Geometry
{
    QPoint origin;
    QSize size;

    QRect rect() const { return QRect(origin, size); }
};

// Where a window is on the screen and how large, as the X server has it.
inline Geometry windowGeometry(const QString &windowId)
{
    const QString info = Program::toolOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
    const auto number = [&info](const char *label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        const QRegularExpressionMatch match = pattern.match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {QPoint(number("Absolute upper-left X"), number("Absolute upper-left Y")),
            QSize(number("Width"), number("Height"))};
}

// The visible windows of a process with a title, as the X server lists them (override-redirect
// windows such as popups included, which the window manager does not list).
inline QStringList windowsOf(qint64 pid, const QString &title)
{
    const QStringList found = Program::toolOutput(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                      QString::number(pid), QStringLiteral("--name"),
                                      QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The search also answers with windows whose other names match; the X server's own title
    // decides.
    QStringList titled;
    for (const QString &id : found) {
        const QString info = Program::toolOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        if (info.section(QLatin1Char('\n'), 1, 1).endsWith(QLatin1Char('"') + title + QLatin1Char('"')))
            titled << id;
    }
    return titled;
}

// Its --sync waits for the display to follow, for ever if it never does: bounded here.
inline bool xdotool(const QStringList &arguments)
{
    return ChildProcess::run(QStringLiteral("xdotool"), arguments).succeeded();
}

// Types as a keyboard does: XTest events to whatever window has the focus.
inline bool typeText(const QString &text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
}

inline bool pressKey(const QString &key)
{
    return xdotool({QStringLiteral("key"), key});
}

// How far pressing Return for a hub got: the hub asks for its password, or why it does not.
struct HubAsking
{
    bool asked = false;
    QByteArray why;
};

// Presses Return where the hub's address was typed until the hub asks for its password. The
// program gives each attempt five seconds and, when the hub has not answered by then, says the
// attempt timed out and asks to try again. On a machine so busy that the hub could not answer in
// time, the person does what the message asks: closes it and presses Return again. Any other
// failure (the attempt failed otherwise, another error, a QML complaint in the log) is a fault at
// once, and three time-outs in a row are a fault, not a busy machine.
inline HubAsking connectUntilTheHubAsks(const QString &home, int patienceMs)
{
    constexpr int attemptsMost = 3;
    const QString log = Program::logPath(home);
    const QString asked = QStringLiteral("the hub asks for a password");
    // What the program writes when it tells the person of an error, and of a failed attempt.
    const QString anyError = QStringLiteral("\"activity\":\"error\"");
    const QString failed = QStringLiteral("\"error\":\"connection failure\"");
    // Where the log of the attempt under way begins.
    int from = Program::readText(log).size();
    int failures = 0;
    if (!pressKey(QStringLiteral("Return")))
        return {false, "Return could not be pressed"};
    const QDeadlineTimer deadline(patienceMs);
    while (!deadline.hasExpired()) {
        const QString text = Program::readText(log);
        const QString attempt = text.mid(from);
        if (attempt.contains(asked))
            return {true, {}};
        const QStringList complaints = Program::qmlComplaints(attempt);
        if (!complaints.isEmpty())
            return {false, "the program complained of its QML while it connected: " + complaints.join(QLatin1Char('\n')).toUtf8()};
        if (attempt.contains(anyError)) {
            const QStringList lines = attempt.split(QLatin1Char('\n'));
            if (!attempt.contains(failed))
                return {false, "the program told of an error while it connected: " + lines.filter(anyError).join(QLatin1Char('\n')).toUtf8()};
            const TryingAgain::Failure failure = TryingAgain::connectionFailure(lines);
            if (failure.kind != TryingAgain::Failure::Explained)
                return {false, "the attempt failed, and not as a loaded machine makes it fail: " + failure.what.toUtf8()};
            ++failures;
            if (failures >= attemptsMost) {
                return {false, "the attempt timed out " + QByteArray::number(failures) + " times in a row, the last time: "
                            + failure.what.toUtf8()};
            }
            qInfo("the attempt timed out (%s): the person closes its message and tries again", qPrintable(failure.what));
            from = text.size();
            if (!pressKey(QStringLiteral("Escape")))
                return {false, "Escape could not be pressed"};
            QTest::qWait(500);
            if (!pressKey(QStringLiteral("Return")))
                return {false, "Return could not be pressed"};
        }
        QTest::qWait(100);
    }
    return {false, "the hub did not ask for its password within " + QByteArray::number(patienceMs / 1000) + " s ("
                + QByteArray::number(failures) + " attempts timed out before)"};
}

inline bool moveTo(const QPoint &screenPoint)
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screenPoint.x()),
                    QString::number(screenPoint.y())});
}

inline bool clickAt(const QPoint &screenPoint)
{
    return moveTo(screenPoint) && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// A part of the screen as a person sees it: a window's own pixels may be kept elsewhere by its
// GL surface.
inline QImage grabScreen(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

inline QImage grab(const QString &windowId)
{
    return grabScreen(windowGeometry(windowId).rect());
}

// How many points two pictures of the same place differ in; all of them when their sizes differ.
inline int pointsChanged(const QImage &before, const QImage &after)
{
    if (before.size() != after.size())
        return qMax(before.width() * before.height(), after.width() * after.height());
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const QRgb *b = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < before.width(); ++x)
            changed += a[x] != b[x];
    }
    return changed;
}

// A window's picture once it stands still, as a person sees it after a glance: two looks a
// quarter of a second apart that show the same, but for a text cursor's blink; a null picture
// while the window still moves, grows, unfolds or draws.
inline QImage stillPicture(const QString &windowId)
{
    const Geometry before = windowGeometry(windowId);
    const QImage first = grabScreen(before.rect()).convertToFormat(QImage::Format_RGB32);
    QTest::qWait(250);
    const Geometry after = windowGeometry(windowId);
    if (before.rect() != after.rect() || !after.size.isValid() || after.size.isEmpty())
        return QImage();
    const QImage second = grabScreen(after.rect()).convertToFormat(QImage::Format_RGB32);
    const int allowed = qMax(120, second.width() * second.height() / 1000);
    return pointsChanged(first, second) <= allowed ? second : QImage();
}

// Whether a window shows a page yet rather than the blank of a window not yet drawn: a page has
// text and icons, so more than a few colours.
inline bool looksDrawn(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return colours.size() > 8;
}

inline bool near(const QColor &seen, const QColor &colour)
{
    return qAbs(seen.red() - colour.red()) < 12 && qAbs(seen.green() - colour.green()) < 12
        && qAbs(seen.blue() - colour.blue()) < 12;
}

// The centre of everything of one colour on the image, found on a coarse grid; none when the
// colour is not on it.
inline QPoint centreOfColour(const QImage &image, const QColor &colour)
{
    QRect patch;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (near(image.pixelColor(x, y), colour))
                patch = patch.united(QRect(x, y, 1, 1));
        }
    }
    return patch.isValid() ? patch.center() : QPoint(-1, -1);
}

// The bounding boxes of the separate patches of one colour (buttons, highlighted cells), found
// on a grid of 2 pixels; specks of a few points (text edges, icons) are left out.
inline QList<QRect> patchesOfColour(const QImage &image, const QColor &colour)
{
    const int step = 2;
    const int columns = image.width() / step;
    const int rows = image.height() / step;
    QVector<char> inColour(columns * rows, 0);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column)
            inColour[row * columns + column] = near(image.pixelColor(column * step, row * step), colour);
    }
    QList<QRect> patches;
    QVector<int> pending;
    for (int start = 0; start < inColour.size(); ++start) {
        if (!inColour.at(start))
            continue;
        QRect box;
        int points = 0;
        inColour[start] = 0;
        pending = {start};
        while (!pending.isEmpty()) {
            const int at = pending.takeLast();
            const int row = at / columns;
            const int column = at % columns;
            box = box.united(QRect(column * step, row * step, step, step));
            ++points;
            const int neighbours[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto &offset : neighbours) {
                const int r = row + offset[0];
                const int c = column + offset[1];
                if (r >= 0 && r < rows && c >= 0 && c < columns && inColour.at(r * columns + c)) {
                    inColour[r * columns + c] = 0;
                    pending.append(r * columns + c);
                }
            }
        }
        if (points >= 20)
            patches.append(box);
    }
    return patches;
}

// The leftmost patch of a colour about the size of a button: of two buttons side by side the
// left one, and patches of other sizes are other controls.
inline QRect patchLike(const QImage &image, const QColor &colour, const QSize &size)
{
    QRect best;
    for (const QRect &patch : patchesOfColour(image, colour)) {
        const int distance = qAbs(patch.width() - size.width()) + qAbs(patch.height() - size.height());
        if (distance < (size.width() + size.height()) / 4 && (!best.isValid() || patch.x() < best.x()))
            best = patch;
    }
    return best;
}

// The points of small text in the warning colour: red, though its glyphs' edges are blended with
// what is around them.
inline int warningInk(const QImage &image)
{
    int points = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            points += c.red() > 150 && c.red() - c.green() > 70 && c.red() - c.blue() > 50;
        }
    }
    return points;
}

}
