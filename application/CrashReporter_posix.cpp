// The fatal-signal handler. Everything it does has to be safe inside a signal handler: it writes
// with open/write/close to a path prepared at start, formats into fixed buffers, and unwinds with
// libunwind's local unwinder, which is documented as safe there. No allocation, Qt or logging.

#include "CrashReporter.h"

#include "ApplicationLogging.h"
#include "CrashContext.h"
#include "SavedCrashReport.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int signalCount = int(std::size(fatalSignals));
constexpr int maxFrames = 64;
// The handler runs here, with the unwinder on top; a stack overflow leaves it nothing else.
constexpr std::size_t alternateStackSize = 256 * 1024;

// What the handler reads, prepared by installHandlers.
char reportPath[4096];
const CrashContext *crashContext = nullptr;
bool debugOutput = false;

struct sigaction previousActions[signalCount];
stack_t previousStack;
void *alternateStack = nullptr;
bool alternateStackInstalled = false;
std::atomic<bool> handlingCrash {false};

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "unknown";
    }
}

// Collects the report in a fixed buffer and writes it out in large pieces.
class ReportWriter
{
public:
    explicit ReportWriter(int fd)
        : m_fd(fd)
    {
    }
    ~ReportWriter() { flush(); }

    void text(const char *data, std::size_t size)
    {
        while (size > 0) {
            if (m_used == sizeof m_buffer)
                flush();
            const std::size_t part = std::min(size, sizeof m_buffer - m_used);
            std::memcpy(m_buffer + m_used, data, part);
            m_used += part;
            data += part;
            size -= part;
        }
    }
    void text(const char *data) { text(data, std::strlen(data)); }

    void number(long long value)
    {
        char digits[24];
        char *end = digits + sizeof digits;
        char *start = end;
        const bool negative = value < 0;
        unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            *--start = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        if (negative)
            *--start = '-';
        text(start, std::size_t(end - start));
    }

    void numberLine(const char *label, long long value)
    {
        text(label);
        number(value);
        text("\n");
    }

    void hex(std::uintptr_t value)
    {
        char digits[2 + 2 * sizeof value];
        digits[0] = '0';
        digits[1] = 'x';
        for (int i = int(sizeof digits) - 1; i >= 2; --i, value >>= 4)
            digits[i] = "0123456789abcdef"[value & 0xF];
        text(digits, sizeof digits);
    }

    void flush()
    {
        const char *data = m_buffer;
        while (m_used > 0) {
            const ssize_t written = ::write(m_fd, data, m_used);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            m_used -= std::size_t(written);
        }
        m_used = 0;
    }

private:
    int m_fd;
    char m_buffer[4096];
    std::size_t m_used = 0;
};

// Starts from the context the signal interrupted, so the first frame is where the fault happened
// rather than the handler itself.
void writeFrames(ReportWriter &out, void *signalContext)
{
    static_assert(std::is_same_v<unw_context_t, ucontext_t>, "the unwinder must start from the signal's context");
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, static_cast<unw_context_t *>(signalContext), UNW_INIT_SIGNAL_FRAME) < 0)
        return;
    for (int frame = 0; frame < maxFrames; ++frame) {
        unw_word_t ip = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        char name[512];
        unw_word_t offset = 0;
        const int found = unw_get_proc_name(&cursor, name, sizeof name, &offset);
        out.text(SavedCrashReport::frameLabel);
        out.hex(ip);
        // A name too long for the buffer comes back cut, which still says where it was.
        if (found == 0 || found == -UNW_ENOMEM) {
            out.text(" ");
            out.text(name);
            out.text("+");
            out.hex(offset);
            out.text("\n");
        } else {
            out.text(" ?\n");
        }
        if (unw_step(&cursor) <= 0)
            break;
    }
}

void writeReport(int sig, const siginfo_t *info, void *signalContext)
{
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    {
        ReportWriter out(fd);
        out.text(SavedCrashReport::header);
        out.text(SavedCrashReport::signalLabel);
        out.number(sig);
        out.text(" ");
        out.text(signalName(sig));
        out.text("\n");
        out.numberLine(SavedCrashReport::codeLabel, info ? info->si_code : 0);
        // Only a fault has an address; a signal sent by kill or raise carries the sender there.
        if (info && info->si_code > 0) {
            out.text(SavedCrashReport::addressLabel);
            out.hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
            out.text("\n");
        }
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        out.numberLine(SavedCrashReport::timeLabel, now.tv_sec);
        out.numberLine(SavedCrashReport::processLabel, getpid());
        out.numberLine(SavedCrashReport::threadLabel, gettid());
        crashContext->writeLines([&out](const char *line, std::size_t size) { out.text(line, size); });
        // Unwinding a broken stack is what most likely faults in here: everything else is on
        // disk before it starts.
        out.flush();
        writeFrames(out, signalContext);
        out.text(SavedCrashReport::endLine);
    }
    ::close(fd);

    if (debugOutput) {
        ReportWriter err(STDERR_FILENO);
        err.text("Crash report written to ");
        err.text(reportPath);
        err.text("\n");
    }
}

void handleFatalSignal(int sig, siginfo_t *info, void *signalContext)
{
    // Another thread that crashes meanwhile waits: the first report ends the process.
    if (handlingCrash.exchange(true)) {
        for (;;)
            pause();
    }
    // Should the unwinder hang in a process this broken, the alarm still ends it.
    alarm(30);
    writeReport(sig, info, signalContext);

    // The default action ends the process with this signal, and a core dump where they are
    // enabled. The signal is blocked until the handler returns, so it is delivered then; a fault
    // would also come back by itself when its instruction runs again.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
}

// The unwinder sets itself up on first use, which is no work for a signal handler.
void warmUpUnwinder()
{
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) < 0 || unw_init_local(&cursor, &context) < 0)
        return;
    char name[64];
    unw_word_t offset = 0;
    do {
        unw_get_proc_name(&cursor, name, sizeof name, &offset);
    } while (unw_step(&cursor) > 0);
}

bool isOurHandler(const struct sigaction &action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == handleFatalSignal;
}

}

bool CrashReporter::installHandlers(const QByteArray &path, const CrashContext *context, bool debug)
{
    if (path.size() >= int(sizeof reportPath)) {
        OCLOG_ERROR("Crash reports: the report path is too long to be used: {}", path.toStdString());
        return false;
    }
    std::memcpy(reportPath, path.constData(), std::size_t(path.size()) + 1);
    crashContext = context;
    debugOutput = debug;
    warmUpUnwinder();

    // Only the thread that calls this gets the stack: the main thread, before any other exists.
    if (!alternateStack) {
        void *stack = mmap(nullptr, alternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                           -1, 0);
        alternateStack = stack == MAP_FAILED ? nullptr : stack;
    }
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = alternateStackSize;
    alternateStackInstalled = alternateStack && sigaltstack(&stack, &previousStack) == 0;
    if (!alternateStackInstalled)
        OCLOG_WARN("Crash reports: no alternate signal stack ({}): a stack overflow is not reported",
                   std::strerror(errno));

    struct sigaction action = {};
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A fault inside the handler then ends the process instead of starting the handler again.
    sigemptyset(&action.sa_mask);
    for (const int sig : fatalSignals)
        sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < signalCount; ++i)
        sigaction(fatalSignals[i], &action, &previousActions[i]);
    return true;
}

void CrashReporter::removeHandlers()
{
    // Whatever took a signal over after us keeps it.
    for (int i = 0; i < signalCount; ++i) {
        struct sigaction current = {};
        if (sigaction(fatalSignals[i], nullptr, &current) == 0 && isOurHandler(current))
            sigaction(fatalSignals[i], &previousActions[i], nullptr);
    }
    if (alternateStackInstalled) {
        stack_t current = {};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == alternateStack)
            sigaltstack(&previousStack, nullptr);
        alternateStackInstalled = false;
    }
}
