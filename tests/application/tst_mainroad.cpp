// The main road as a person walks it: the real program on the test display, a hub in a process of
// its own, and nothing but keyboard and mouse input through the X server (XTest, by xdotool). The
// person types the hub's address into the login page, gives the password in the popup, sees the
// board, leaves from its header and closes the window. What the person sees is saved as
// screenshots; with ORBICASTER_SCREENSHOT_DIR set they go there (scripts/screenshots.sh makes the
// README's pictures this way), else into the test's own folder.

#include "HubProcess.h"
#include "ProgramProcess.h"

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QtTest>

namespace {

// A session comes up in seconds, but the suite runs in parallel on small machines and under
// AddressSanitizer.
constexpr int patience = 90000;
// Digits only: the password popup takes nothing else.
const QString hubPassword = QStringLiteral("482913");
// The header's LEAVE button wears the theme's negative colour, found by a person at a glance.
const QColor leaveColour(0xce, 0x00, 0x23);

struct Geometry
{
    QPoint origin;
    QSize size;
};

// Where the window is on the screen and how large, as the X server has it.
Geometry windowGeometry(const QString &windowId)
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

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Types as a keyboard does: XTest events to whatever window has the focus.
bool typeText(const QString &text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
}

bool pressKey(const QString &key)
{
    return xdotool({QStringLiteral("key"), key});
}

bool clickAt(const QPoint &screenPoint)
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screenPoint.x()),
                    QString::number(screenPoint.y())})
        && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// The screen where the window is, as a person sees it: the window's own pixels may be kept
// elsewhere by its GL surface.
QImage grab(const QString &windowId)
{
    const Geometry geometry = windowGeometry(windowId);
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, geometry.origin.x(), geometry.origin.y(), geometry.size.width(), geometry.size.height())
        .toImage();
}

// Whether the window shows a page yet rather than the blank of a window not yet drawn: a page
// has text and icons, so more than a few colours.
bool looksDrawn(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return colours.size() > 8;
}

// The centre of the largest patch of one colour, found on a coarse grid; none when the colour is
// not on the image.
QPoint centreOfColour(const QImage &image, const QColor &colour)
{
    QRect patch;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor seen = image.pixelColor(x, y);
            if (qAbs(seen.red() - colour.red()) < 12 && qAbs(seen.green() - colour.green()) < 12
                && qAbs(seen.blue() - colour.blue()) < 12)
                patch = patch.united(QRect(x, y, 1, 1));
        }
    }
    return patch.isValid() ? patch.center() : QPoint(-1, -1);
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

private Q_SLOTS:
    void initTestCase()
    {
        if (HubProcess::address().isEmpty() || qEnvironmentVariableIsEmpty("ORBICASTER_TEST_AMQP_HOST")
            || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
    }

    void connectGivePasswordSeeBoardAndLeave()
    {
        const Program::RunFolders folders(QStringLiteral("orbicaster-road"));
        QVERIFY(folders.isValid());
        const QString home = folders.home();
        m_shots = qEnvironmentVariableIsEmpty("ORBICASTER_SCREENSHOT_DIR")
            ? folders.folder("screenshots")
            : QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        QDir().mkpath(m_shots);

        HubProcess hub({QStringLiteral("--password"), hubPassword}, folders.folder("hub"));
        QTRY_VERIFY2_WITH_TIMEOUT(hub.ready(), hub.transcript().constData(), patience);

        Program::Process program(folders.environment(), home, {});
        QVERIFY2(program.waitForWindow(), program.diagnostics().constData());
        const QString window = program.windowId();
        const auto diagnostics = [&] {
            return program.diagnostics() + "\nprogram log:\n" + Program::readText(Program::logPath(home)).toUtf8()
                + "\nhub:\n" + hub.transcript();
        };

        // The login page, with the keyboard in the key field: the person types straight away.
        QTRY_VERIFY_WITH_TIMEOUT(windowGeometry(window).size == QSize(600, 700), Program::startTimeoutMs);
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        QTRY_VERIFY_WITH_TIMEOUT(looksDrawn(grab(window)), Program::startTimeoutMs);
        QTest::qWait(1000);
        const QSize loginSize = windowGeometry(window).size;
        save(grab(window), "login.png");

        QVERIFY(typeText(HubProcess::address()));
        QVERIFY(pressKey(QStringLiteral("Return")));

        // The hub asks for its password: the popup takes the keyboard.
        QTRY_VERIFY2_WITH_TIMEOUT(
            Program::readText(Program::logPath(home)).contains(QStringLiteral("the hub asks for a password")),
            diagnostics().constData(), patience);
        QTest::qWait(1500);
        save(grab(window), "password.png");
        QVERIFY(typeText(hubPassword));
        QVERIFY(pressKey(QStringLiteral("Return")));

        // The session opens on the board, in a window of the board's size.
        QTRY_VERIFY2_WITH_TIMEOUT(hub.heardFromClient(), diagnostics().constData(), patience);
        QTRY_VERIFY2_WITH_TIMEOUT(windowGeometry(window).size.width() > loginSize.width(), diagnostics().constData(),
                                  patience);
        QTest::qWait(1500);
        const QImage board = grab(window);
        save(board, "board.png");
        QVERIFY2(windowGeometry(window).size != loginSize, diagnostics().constData());

        // Leave from the header: back on the login page at the login size.
        const QPoint leave = centreOfColour(board, leaveColour);
        QVERIFY2(leave.x() >= 0, "no LEAVE button on the board");
        QVERIFY(clickAt(windowGeometry(window).origin + leave));
        QTRY_VERIFY2_WITH_TIMEOUT(windowGeometry(window).size == loginSize, diagnostics().constData(), patience);
        QVERIFY2(program.isRunning(), diagnostics().constData());

        // Closing the window ends the program in order.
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
