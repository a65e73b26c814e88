// How long the program takes from launch until its window is mapped, on a first start (an empty
// home: no settings, no launch-link handlers, no caches yet) and on a repeat start (the same home
// again), and how much memory it holds 5 seconds after the launch; each beside the smallest QML
// program that shows a window (orbicaster-startup-minimal), measured in the same run, alternating,
// so that the machine's load hits both sides alike.
//
// Every start gets its own home, runtime and temporary folders (as the process tests give it), so
// nothing of the user's is read or written. Needs an X display with a window manager: run it
// through scripts/test.sh --run.

#include "BenchSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Forks and executes each program in a private home, watches the X server for the first mapped
// window that carries the child's process id, reads its resident memory from /proc and then ends
// it. Home supplies the folders and environment, Launcher carries out one start at a time over a
// single X connection, and Start takes its two figures back to main. In each round main runs every
// program once and then once more with the same Home, since what the first start leaves there is
// what makes the second a repeat. Series collects the rounds, and report prints their medians.
extern char **environ;

namespace {

constexpr int mapTimeoutMs = 60000;
// Applies to each of the three steps in Launcher::end separately, so a program that ignores
// everything but SIGKILL holds the bench up for about 20 seconds before it is killed.
constexpr int endTimeoutMs = 10000;

using Clock = std::chrono::steady_clock;

// Fractional milliseconds on the steady clock, so setting the system time during a run does not
// distort a figure.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A window may be gone by the time it is asked about.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// The folders of one program's starts: the first start finds them empty, the repeat start finds
// what the first one left.
class Home
{
public:
    Home()
        : m_root(QDir::tempPath() + QStringLiteral("/startup-bench-XXXXXX"))
    {
        // The members of m_root must exist before path() is used here. The three folders are made
        // up front because the environment names them, and a started program may expect them to be
        // there.
        for (const char *name : {"home", "runtime", "tmp"})
            QDir().mkpath(path(name));
        // The runtime folder must be open to its owner alone: the XDG base directory rules ask for
        // mode 0700, and Qt complains about a runtime folder with other permissions.
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // To be asked before the first start: without a temporary folder the paths handed to the
    // program would lead nowhere useful.
    bool isValid() const { return m_root.isValid(); }
    QString path(const char *name) const { return m_root.filePath(QString::fromLatin1(name)); }

    // The environment of the bench with the user's folders moved here and no desktop session.
    std::vector<std::string> environment() const
    {
        // Each entry ends in "=" so that only the exact variable matches: "HOME=" drops
        // HOME=/home/x but keeps HOMEPAGE=x. Variables set again below have to be listed here too,
        // or the child would get them twice.
        static const std::vector<std::string> dropped = {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                                         "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "TMPDIR=",
                                                         "QT_QPA_PLATFORM=", "LANG=", "LC_ALL=",
                                                         "DBUS_SESSION_BUS_ADDRESS=", "SESSION_MANAGER=",
                                                         "WAYLAND_DISPLAY=", "QTWEBENGINE_DISABLE_SANDBOX="};
        std::vector<std::string> result;
        for (char **entry = environ; *entry; ++entry) {
            const std::string text(*entry);
            // One matching prefix is enough to turn this false, and it stays false for the
            // remaining prefixes.
            bool keep = true;
            for (const std::string &prefix : dropped)
                keep = keep && text.compare(0, prefix.size(), prefix) != 0;
            if (keep)
                result.push_back(text);
        }
        // The XDG folders are spelled out although they equal the usual defaults under HOME, so
        // the settings, data and caches of a start all land in this Home.
        const std::string home = path("home").toStdString();
        result.push_back("HOME=" + home);
        result.push_back("XDG_CONFIG_HOME=" + home + "/.config");
        result.push_back("XDG_DATA_HOME=" + home + "/.local/share");
        result.push_back("XDG_CACHE_HOME=" + home + "/.cache");
        result.push_back("XDG_RUNTIME_DIR=" + path("runtime").toStdString());
        result.push_back("TMPDIR=" + path("tmp").toStdString());
        // The windows are detected through X, so the program has to use Qt's X11 platform; on
        // another one it would never be seen and the run would time out.
        result.push_back("QT_QPA_PLATFORM=xcb");
        // A fixed locale keeps the user's language settings from changing what a start has to
        // load.
        result.push_back("LANG=C.UTF-8");
        result.push_back("LC_ALL=C.UTF-8");
        result.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        return result;
    }

private:
    // Deletes the folder with its contents when the Home goes out of scope, so a Home has to
    // outlive both starts that share it.
    QTemporaryDir m_root;
};

// The outcome of one start. A negative value means the figure was not obtained; main treats either
// one as a failed run.
struct Start
{
    double mapMs = -1.0;
    long rssKb = -1;
};

// Starts one program at a time. waitForMappedWindow leaves behind either the window to close or
// the id of a child it has already reaped, and end() relies on these, so every run has to finish
// with end() before the next begins.
class Launcher
{
public:
    explicit Launcher(Display *display)
        : m_display(display)
        , m_pidAtom(XInternAtom(display, "_NET_WM_PID", False))
    {
        // Xlib's default handler exits the process on a protocol error, so one window vanishing
        // between its event and a request about it would end the whole bench. The handler applies
        // to the whole process.
        XSetErrorHandler(ignoreXError);
        // Every top-level window made from now on is reported, so none can be mapped unseen.
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        // Waits until the server has processed the selection, so that it is in force before the
        // first program is forked.
        XSync(m_display, False);
    }

    // Launches program in home, waits for its first mapped window, reads its resident memory
    // memoryAfterMs after the launch and ends it.
    Start run(const QString &program, const Home &home, int memoryAfterMs)
    {
        // Returned with both figures still at -1 if the fork fails or no window appears.
        Start start;
        std::vector<std::string> environment = home.environment();
        // execve wants a null-terminated array of pointers. These point into the strings of
        // environment, which must therefore stay alive and unchanged until the child has called
        // execve.
        std::vector<char *> envp;
        for (std::string &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string path = program.toStdString();
        const std::string folder = home.path("home").toStdString();
        // Clears out events left from the previous program before the clock starts, so that
        // handling them is not counted in this start.
        drainEvents();

        // The child must not write out what this process has buffered.
        std::fflush(stdout);
        std::fflush(stderr);
        // Taken before the fork, so the figure covers process creation and loading as well as the
        // program's own work.
        const Clock::time_point launched = Clock::now();
        const pid_t pid = fork();
        if (pid < 0)
            return start;
        if (pid == 0) {
            // The path of the program has to be absolute, because the working directory changes
            // before execve; main makes it so.
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
            execve(path.c_str(), argv, envp.data());
            // Reached only if execve failed. _exit skips the exit handlers and stream flushing
            // inherited from the bench. The parent sees the code in the raw wait status: 127 is
            // printed as 32512, which is 127 * 256, and 126 from the failed chdir as 32256.
            _exit(127);
        }

        if (waitForMappedWindow(pid, launched))
            start.mapMs = msSince(launched);
        if (start.mapMs >= 0) {
            // Counted from the launch and not from the window, so a fast and a slow program are
            // read at the same age. With 5000 ms, a window mapped after 800 ms leaves 4200 ms to
            // sleep; one mapped after 6200 ms is read at once.
            const auto memoryAt = launched + std::chrono::milliseconds(memoryAfterMs);
            std::this_thread::sleep_until(memoryAt);
            start.rssKb = residentKb(pid);
        }
        // Also needed when no window came: the child may still be running and has to be ended and
        // reaped.
        end(pid);
        return start;
    }

private:
    void drainEvents()
    {
        // The round trip brings in all events the server has generated so far; False keeps them in
        // the queue, where the loop below discards them.
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    // Compares the window's _NET_WM_PID with the forked process. A window without that property,
    // such as a window manager's frame may be, is passed over, and so is one opened by a child
    // process of the program, whose id differs.
    bool ownedBy(Window window, pid_t pid)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        bool owned = false;
        // A missing property still returns Success, but with no data, hence the second condition.
        if (XGetWindowProperty(m_display, window, m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data)
                == Success
            && data) {
            // Xlib hands out format 32 items as longs, which take 8 bytes on 64-bit Linux, so the
            // value must not be read as a 32-bit integer.
            owned = format == 32 && count == 1 && pid_t(*reinterpret_cast<unsigned long *>(data)) == pid;
            XFree(data);
        }
        return owned;
    }

    bool waitForMappedWindow(pid_t pid, Clock::time_point launched)
    {
        const int fd = ConnectionNumber(m_display);
        // Each pass first empties the event queue, then checks whether the child has ended, then
        // sleeps briefly.
        while (msSince(launched) < mapTimeoutMs) {
            // The queue has to be empty before poll: events Xlib has already read no longer make
            // the descriptor readable.
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == CreateNotify) {
                    const Window window = event.xcreatewindow.window;
                    // Its own map is reported to it even after the window manager adopts it.
                    XSelectInput(m_display, window, StructureNotifyMask);
                    // The window may have been mapped before the selection above reached the
                    // server, in which case no MapNotify will follow for it. Asking for its state
                    // closes that gap.
                    XWindowAttributes attributes;
                    if (XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state != IsUnmapped
                        && ownedBy(window, pid)) {
                        m_window = window;
                        return true;
                    }
                } else if (event.type == MapNotify && event.xmap.event == event.xmap.window
                           && ownedBy(event.xmap.window, pid)) {
                    // Map events also arrive through the root window's selection; the condition
                    // accepts just those reported to the window itself, which come even when it
                    // sits inside a window manager's frame.
                    m_window = event.xmap.window;
                    return true;
                }
            }
            int status = 0;
            // A child that crashed or could not be executed is noticed here without waiting out
            // the full timeout.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "the program ended before it showed a window (status %d)\n", status);
                // This waitpid has released the process id, so end() must neither wait for it nor
                // send it a signal: the system may give it to another process.
                m_reaped = pid;
                return false;
            }
            pollfd wait {fd, POLLIN, 0};
            // Wakes as soon as the X server sends something. The 20 ms limit is for the child's
            // end, which does not show on this descriptor.
            poll(&wait, 1, 20);
        }
        std::fprintf(stderr, "no window within %d ms\n", mapTimeoutMs);
        return false;
    }

    // Reads the resident size of that one process, without its children. A program that has ended
    // but is not yet reaped has no VmRSS line, which gives -1 and fails the run.
    static long residentKb(pid_t pid)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            // For "VmRSS:   123456 kB", dropping 6 characters and trimming leaves "123456 kB",
            // whose first word is the number.
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
        return -1;
    }

    // Asks the window manager to close the window, as a click on its close button does, so that
    // the next start finds an orderly end; a program that does not end is terminated, then killed.
    void end(pid_t pid)
    {
        if (m_reaped == pid)
            return;
        if (m_window) {
            XEvent close {};
            close.xclient.type = ClientMessage;
            close.xclient.window = m_window;
            close.xclient.message_type = XInternAtom(m_display, "_NET_CLOSE_WINDOW", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] = CurrentTime;
            close.xclient.data.l[1] = 2;
            // Sent to the root window with these masks because that is where a window manager
            // listens for such requests; the program itself does not receive this message.
            XSendEvent(m_display, DefaultRootWindow(m_display), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &close);
            XFlush(m_display);
            // Cleared so that a later start that shows no window does not ask to close this one.
            m_window = 0;
        }
        // The 0 stands for no signal: the first pass just waits for the program to follow the
        // close request. That wait also happens when there was no window to close.
        for (int sig : {0, SIGTERM, SIGKILL}) {
            if (sig)
                kill(pid, sig);
            const Clock::time_point asked = Clock::now();
            while (msSince(asked) < endTimeoutMs) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::fprintf(stderr, "pid %d did not end in %d ms%s\n", int(pid), endTimeoutMs,
                         sig == SIGKILL ? "" : "; ending it harder");
        }
    }

    Display *m_display;
    Atom m_pidAtom;
    Window m_window = 0;
    pid_t m_reaped = 0;
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first three fields, the averages: "0.52 0.58 0.61 2/713 4242" becomes "0.52 0.58
    // 0.61".
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The figures of one program over all rounds, with the same index meaning the same round in each
// vector.
struct Series
{
    std::vector<double> first, repeat, rssFirst, rssRepeat;

    void add(const Start &firstStart, const Start &repeatStart)
    {
        first.push_back(firstStart.mapMs);
        repeat.push_back(repeatStart.mapMs);
        rssFirst.push_back(double(firstStart.rssKb));
        rssRepeat.push_back(double(repeatStart.rssKb));
    }
};

void report(const char *what, const std::vector<double> &program, const std::vector<double> &minimal,
            const std::vector<double> &baseline)
{
    // Both ratios are taken against the minimal program: medians of 900 and 300 print as x3.00. A
    // median of zero prints x0.00 in place of a division by zero.
    std::printf("%s orbicaster=%.1f minimal=%.1f (x%.2f)", what, median(program), median(minimal),
                median(minimal) > 0 ? median(program) / median(minimal) : 0.0);
    if (!baseline.empty())
        std::printf(" baseline=%.1f (x%.2f)", median(baseline),
                    median(minimal) > 0 ? median(baseline) / median(minimal) : 0.0);
    std::printf("\n");
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QString here = QCoreApplication::applicationDirPath();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("First and repeat starts per program (median taken)."),
                                        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption programOption(QStringLiteral("program"), QStringLiteral("The program to start."),
                                           QStringLiteral("path"), here + QStringLiteral("/../application/orbicaster"));
    const QCommandLineOption minimalOption(QStringLiteral("minimal"), QStringLiteral("The minimal QML window to compare with."),
                                           QStringLiteral("path"), here + QStringLiteral("/orbicaster-startup-minimal"));
    const QCommandLineOption memoryOption(QStringLiteral("memory-after"),
                                          QStringLiteral("Milliseconds after the launch when resident memory is read."),
                                          QStringLiteral("ms"), QStringLiteral("5000"));
    // Another build of the program (an earlier one, say) started in the same turns, so that a
    // change is measured before and after under the same load.
    const QCommandLineOption baselineOption(QStringLiteral("baseline"),
                                            QStringLiteral("Another build of the program, started in turn with it."),
                                            QStringLiteral("path"));
    parser.addOptions({runsOption, programOption, minimalOption, memoryOption, baselineOption});
    parser.process(app);
    // Text that is not a number converts to 0 and so becomes one run; for the memory delay below
    // it means reading as soon as the window is mapped.
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int memoryAfterMs = std::max(0, parser.value(memoryOption).toInt());
    // Gives an absolute path with links resolved, or an empty string if the file does not exist,
    // which the check below reports as "(missing)".
    const QString program = QFileInfo(parser.value(programOption)).canonicalFilePath();
    const QString minimal = QFileInfo(parser.value(minimalOption)).canonicalFilePath();
    const bool withBaseline = parser.isSet(baselineOption);
    const QString baseline = withBaseline ? QFileInfo(parser.value(baselineOption)).canonicalFilePath() : QString();
    QStringList programs {program, minimal};
    if (withBaseline)
        programs.append(baseline);
    for (const QString &path : qAsConst(programs)) {
        if (!QFileInfo(path).isExecutable()) {
            std::fprintf(stderr, "not an executable: %s\n", qPrintable(path.isEmpty() ? QStringLiteral("(missing)") : path));
            return 1;
        }
    }

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "needs an X display with a window manager (scripts/test.sh --run)\n");
        return 1;
    }
    Launcher launcher(display);
    std::printf("program %s\nminimal %s\n", qPrintable(program), qPrintable(minimal));
    if (withBaseline)
        std::printf("baseline %s\n", qPrintable(baseline));
    std::printf("load average at the start %s\n", qPrintable(loadAverage()));

    Series ours, floor, before;
    for (int i = 0; i < runs; ++i) {
        // New folders in every round, so that each round has a true first start. They are removed
        // when the round ends.
        Home ourHome, floorHome, baselineHome;
        if (!ourHome.isValid() || !floorHome.isValid() || !baselineHome.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            return 1;
        }
        // Alternating, so that a slow stretch of the machine hits every program.
        const Start floorFirst = launcher.run(minimal, floorHome, memoryAfterMs);
        const Start ourFirst = launcher.run(program, ourHome, memoryAfterMs);
        // Without a baseline a start of zeros stands in, as the default of -1 would make the check
        // below count the round as failed.
        const Start baselineFirst = withBaseline ? launcher.run(baseline, baselineHome, memoryAfterMs) : Start {0, 0};
        const Start floorRepeat = launcher.run(minimal, floorHome, memoryAfterMs);
        const Start ourRepeat = launcher.run(program, ourHome, memoryAfterMs);
        const Start baselineRepeat = withBaseline ? launcher.run(baseline, baselineHome, memoryAfterMs) : Start {0, 0};
        // Checked before anything is added, so no -1 gets into a median. One failed start ends the
        // bench without a summary.
        for (const Start &start : {floorFirst, ourFirst, baselineFirst, floorRepeat, ourRepeat, baselineRepeat}) {
            if (start.mapMs < 0 || start.rssKb < 0) {
                std::fprintf(stderr, "run %d failed\n", i + 1);
                return 1;
            }
        }
        ours.add(ourFirst, ourRepeat);
        floor.add(floorFirst, floorRepeat);
        if (withBaseline)
            before.add(baselineFirst, baselineRepeat);
        std::printf("run %d: first_start_ms orbicaster=%.1f minimal=%.1f  repeat_start_ms orbicaster=%.1f "
                    "minimal=%.1f  rss_kb orbicaster=%ld/%ld minimal=%ld/%ld",
                    i + 1, ourFirst.mapMs, floorFirst.mapMs, ourRepeat.mapMs, floorRepeat.mapMs, ourFirst.rssKb,
                    ourRepeat.rssKb, floorFirst.rssKb, floorRepeat.rssKb);
        if (withBaseline)
            std::printf("  baseline first/repeat_ms=%.1f/%.1f rss_kb=%ld/%ld", baselineFirst.mapMs,
                        baselineRepeat.mapMs, baselineFirst.rssKb, baselineRepeat.rssKb);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("median of %d:\n", runs);
    // Without a baseline the vectors of before are empty, and report leaves that column out.
    report("first_start_ms", ours.first, floor.first, before.first);
    report("repeat_start_ms", ours.repeat, floor.repeat, before.repeat);
    report("rss_kb_first", ours.rssFirst, floor.rssFirst, before.rssFirst);
    report("rss_kb_repeat", ours.rssRepeat, floor.rssRepeat, before.rssRepeat);
    std::printf("load average at the end %s\n", qPrintable(loadAverage()));
    XCloseDisplay(display);
    return 0;
}
