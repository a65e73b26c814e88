// A window at rest draws nothing it does not show: the real program on the test display, a hub in
// a process of its own, and nothing but keyboard and mouse input through the X server (XTest, by
// xdotool). On the login page before a session, on the board of a session and on the login page
// after the person left it, once the window stands still it draws no more frames than its text
// cursor's blink needs. The frames are the scene graph's own count: the program runs with
// QSG_RENDER_TIMING, which logs every frame the window prepares, with its time.

#include "HubProcess.h"
#include "PersonAtScreen.h"
#include "ProgramLooks.h"
#include "ProgramProcess.h"
#include "Waiting.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <memory>

using namespace Person;
using namespace Looks;

namespace {

// A session comes up in seconds, but the suite runs in parallel on small machines and under
// AddressSanitizer.
constexpr int patience = 90000;
const QString hubPassword = QStringLiteral("615027");
// How long the window is watched at rest. A text cursor blinks twice a second, so a watch this
// long sees a few frames of a field with the keyboard and none of a page without one.
constexpr int watchMs = 6000;
// The most frames a second a window at rest may draw: the cursor's two, and room for a frame of a
// tick that falls at the edge of the watch.
constexpr double restingFramesPerSecondMost = 5.0;
// The log is written out every three seconds: a frame of the watch is in the file this long after
// at the latest.
constexpr int logWrittenOutMs = 7000;

bool loginPageInView(const QImage &window)
{
    return patchLike(window, disabledPrimaryColour, QSize(110, 35)).isValid()
        || patchLike(window, primaryColour, QSize(110, 35)).isValid();
}

// The time at the start of a line of the program's log, as its first capture.
const QString stampPattern = QStringLiteral("^\\[(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\] ");

// The time of the log's last line; an invalid time when it has none.
QDateTime lastLineTime(const QString &log)
{
    static const QRegularExpression stamp(stampPattern, QRegularExpression::MultilineOption);
    QDateTime last;
    auto it = stamp.globalMatch(log);
    while (it.hasNext())
        last = QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return last;
}

// The times of the frames the main window prepared, as the program logged them.
QList<QDateTime> framesOfTheWindow(const QString &log)
{
    static const QRegularExpression frame(
        stampPattern + QStringLiteral("\\[D\\] Frame prepared .*name=\"applicationWindow\""),
        QRegularExpression::MultilineOption);
    QList<QDateTime> times;
    auto it = frame.globalMatch(log);
    while (it.hasNext())
        times << QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return times;
}

// Whether the log already shows the window at rest after a moment: a whole second after it in
// which the window drew no more than a window at rest may. What a page's arrival sets off (a
// popup's fade, the window's last step of growth) is over then; a window that keeps drawing never
// gets there.
bool cameToRest(const QString &log, const QDateTime &since)
{
    const QList<QDateTime> frames = framesOfTheWindow(log);
    QDateTime written = QDateTime::currentDateTime().addMSecs(-logWrittenOutMs);
    const QDateTime last = lastLineTime(log);
    if (last.isValid() && last > written)
        written = last;
    for (QDateTime from = since; from.addMSecs(1000) <= written; from = from.addMSecs(100)) {
        const QDateTime to = from.addMSecs(1000);
        int drawn = 0;
        for (const QDateTime &at : frames)
            drawn += at >= from && at < to;
        if (drawn <= restingFramesPerSecondMost)
            return true;
    }
    return false;
}

}

class tst_WindowAtRest : public QObject
{
    Q_OBJECT

    QString m_shots;

    struct Road
    {
        Road()
            : folders(QStringLiteral("orbicaster-atrest"))
            , hub({QStringLiteral("--password"), hubPassword}, folders.folder("hub"))
        {
        }

        QByteArray diagnostics()
        {
            return (program ? program->diagnostics() : QByteArray("not started")) + "\nprogram log:\n"
                + log().toUtf8() + "\nhub:\n" + hub.transcript();
        }

        QString log() const { return Program::readText(Program::logPath(folders.home())); }

        const Program::RunFolders folders;
        HubProcess hub;
        std::unique_ptr<Program::Process> program;
        QString window;
        QSize loginSize;
    };

    // Watches the window standing still for a while, once it came to rest, and returns how many
    // frames a second it drew meanwhile. A watch counts only when the picture at its end is the one at its start (but for
    // a text cursor's blink): the login page changes by itself now and then, its clock every
    // minute and its tips every 45 s with a fade, which a person sees and which must be drawn. A
    // watch that saw such a change is made again, three times at most.
    double watchAtRest(Road &road, const char *page)
    {
        constexpr int watchesMost = 3;
        for (int watch = 1; watch <= watchesMost; ++watch) {
            const QDateTime shown = QDateTime::currentDateTime();
            if (!Waiting::holdsWithin([&] { return cameToRest(road.log(), shown); }, patience)) {
                QTest::qFail(qPrintable(QStringLiteral("the %1 never came to rest").arg(QLatin1String(page))),
                             __FILE__, __LINE__);
                return -1;
            }
            QImage before;
            if (!Waiting::holdsWithin([&] { return !(before = stillPicture(road.window)).isNull(); }, patience)) {
                QTest::qFail(qPrintable(QStringLiteral("the %1 does not stand still").arg(QLatin1String(page))),
                             __FILE__, __LINE__);
                return -1;
            }
            const QDateTime from = QDateTime::currentDateTime();
            QTest::qWait(watchMs);
            const QDateTime to = QDateTime::currentDateTime();
            const QImage after = stillPicture(road.window);
            const QString name = QStringLiteral("%1/%2-%3").arg(m_shots, QLatin1String(page)).arg(watch);
            before.save(name + QStringLiteral("-before.png"));
            after.save(name + QStringLiteral("-after.png"));
            const int changed = pointsChanged(before, after);
            if (after.isNull() || changed > qMax(120, after.width() * after.height() / 1000)) {
                qInfo("the %s changed while it was watched (%d points): watched again", page, changed);
                continue;
            }
            // Every frame of the watch is in the file once a later line is, or once the log was
            // written out since.
            QElapsedTimer since;
            since.start();
            while (since.elapsed() < logWrittenOutMs && !(lastLineTime(road.log()) >= to))
                QTest::qWait(250);
            int frames = 0;
            for (const QDateTime &at : framesOfTheWindow(road.log()))
                frames += at >= from && at < to;
            const double perSecond = frames * 1000.0 / from.msecsTo(to);
            qInfo("%s at rest: %d frames in %lld ms, %.1f a second", page, frames, from.msecsTo(to), perSecond);
            return perSecond;
        }
        const QString message = QStringLiteral("the %1 changed in each of %2 watches");
        QTest::qFail(qPrintable(message.arg(QLatin1String(page)).arg(watchesMost)), __FILE__, __LINE__);
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (HubProcess::address().isEmpty() || qEnvironmentVariableIsEmpty("ORBICASTER_TEST_AMQP_HOST")
            || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
    }

    // The login page with the keyboard in its key field, the board of a session, and the login
    // page again once the person left the session from the board's header.
    void drawsOnlyWhatItShows()
    {
        Road road;
        QVERIFY(road.folders.isValid());
        m_shots = road.folders.folder("screenshots");
        // The hand away from the window: a pointer over a button shows its hover look and tip.
        QVERIFY(moveTo(QPoint(1900, 1060)));
        WAIT_VERIFY2(road.hub.ready(), road.hub.transcript().constData(), patience);
        QProcessEnvironment environment = road.folders.environment();
        environment.insert(QStringLiteral("QSG_RENDER_TIMING"), QStringLiteral("1"));
        road.program = std::make_unique<Program::Process>(environment, road.folders.home(), QStringList());
        QVERIFY2(road.program->waitForWindow(), road.program->diagnostics().constData());
        const QString window = road.window = road.program->windowId();
        WAIT_VERIFY2(windowGeometry(window).size == QSize(600, 700), road.diagnostics().constData(),
                     Program::startTimeoutMs);
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        QImage login;
        WAIT_VERIFY2(looksDrawn(login = stillPicture(window)) && loginPageInView(login), road.diagnostics().constData(),
                     Program::startTimeoutMs);
        road.loginSize = windowGeometry(window).size;

        const double loginBefore = watchAtRest(road, "login page");
        if (QTest::currentTestFailed())
            return;
        // The key field has the keyboard, its cursor blinks: the watch sees frames at all.
        QVERIFY2(loginBefore > 0, "no frame of the login page was logged: the count does not work");
        QVERIFY2(loginBefore <= restingFramesPerSecondMost, qPrintable(QString::number(loginBefore)));

        // To the board: the hub's address, then its password.
        QVERIFY(typeText(HubProcess::address()));
        WAIT_VERIFY2(patchLike(stillPicture(window), primaryColour, QSize(110, 35)).isValid(),
                     "the typed address did not reach the key field", patience);
        const HubAsking asking = connectUntilTheHubAsks(road.folders.home(), patience);
        if (!asking.asked)
            QFAIL(Waiting::told(asking.why, road.diagnostics(), __FILE__, __LINE__).constData());
        WAIT_VERIFY2(passwordPopupShown(stillPicture(window)), road.diagnostics().constData(), patience);
        QVERIFY(typeText(hubPassword));
        QVERIFY(pressKey(QStringLiteral("Return")));
        WAIT_VERIFY2(road.hub.heardFromClient(), road.diagnostics().constData(), patience);
        WAIT_VERIFY2(windowGeometry(window).size.width() > road.loginSize.width(), road.diagnostics().constData(),
                     patience);
        QImage board;
        WAIT_VERIFY2(boardShown(board = stillPicture(window)), road.diagnostics().constData(), patience);

        const double onBoard = watchAtRest(road, "board");
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(onBoard <= restingFramesPerSecondMost, qPrintable(QString::number(onBoard)));

        // LEAVE in the header: the login page again, at its size.
        board = stillPicture(window);
        const QPoint leave = centreOfColour(board.copy(0, 0, board.width(), 60), leaveColour);
        QVERIFY2(leave.x() >= 0, "no LEAVE button on the board");
        QVERIFY(clickAt(windowGeometry(window).origin + leave));
        WAIT_VERIFY2(windowGeometry(window).size == road.loginSize, road.diagnostics().constData(), patience);
        QVERIFY(moveTo(QPoint(1900, 1060)));
        WAIT_VERIFY2(loginPageInView(stillPicture(window)), road.diagnostics().constData(), patience);

        const double loginAfter = watchAtRest(road, "login page after the session");
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(loginAfter <= restingFramesPerSecondMost, qPrintable(QString::number(loginAfter)));

        const QStringList complaints = Program::qmlComplaints(road.log());
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    tst_WindowAtRest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowatrest.moc"
