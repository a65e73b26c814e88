// Started by tst_crashreports in a home of its own. It starts crash reporting the way the
// program's start-up does, then:
//   orbicaster_crash_helper crash <segv|abort|bus|fpe|ill|overflow>
//       logs a few lines and ends through that fault, in ways the sanitizers leave alone
//   orbicaster_crash_helper send
//       sends the reports earlier runs saved, shuts crash reporting down and ends with 0
//   orbicaster_crash_helper abort-after-shutdown
//       shuts crash reporting down as a quit does, then aborts

#include "ApplicationInfo.h"
#include "ApplicationLogging.h"
#include "CrashHandler.h"
#include "CrashReportUploader.h"
#include "TLCommon.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

volatile bool keepRecursing = true;
volatile bool faultReturned = false;

__attribute__((noinline)) int overflowStack(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    return (keepRecursing ? overflowStack(depth + 1) : 0) + frame[0];
}

__attribute__((noinline)) void crashNow(const QByteArray &how)
{
    if (how == "segv")
        raise(SIGSEGV);
    else if (how == "abort")
        abort();
    else if (how == "bus")
        kill(getpid(), SIGBUS);
    else if (how == "fpe")
        raise(SIGFPE);
    else if (how == "ill")
        raise(SIGILL);
    else if (how == "overflow")
        overflowStack(0);
    // Work after the call keeps this frame under it; a call in last place would become a jump.
    faultReturned = true;
}

}

int main(int argc, char *argv[])
{
    // The crashes are on purpose: no core files in the tests' folders.
    const rlimit noCoreFiles = {0, 0};
    setrlimit(RLIMIT_CORE, &noCoreFiles);

    QCoreApplication::setOrganizationName(QString::fromLatin1(ApplicationInfo::organizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationInfo::applicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ApplicationInfo::version));
    CrashHandler::instance()->init(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
                                   QString::fromLatin1(ApplicationInfo::revision), TLCommon::hostName(),
                                   CrashHandler::configuredAddress());

    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "crash") {
        // More than the report keeps.
        for (int i = 0; i < 150; ++i)
            OCLOG_INFO("filler {}", i);
        OCLOG_DEBUG("helper debug line");
        OCLOG_INFO("Got message {}", R"({"password":"hunter2","request":"join"})");
        OCLOG_WARN("helper warning\nover two lines");
        crashNow(argc > 2 ? QByteArray(argv[2]) : QByteArray());
        return 3;
    }
    if (mode == "abort-after-shutdown") {
        CrashHandler::instance()->shutdown();
        abort();
    }
    if (mode != "send")
        return 2;

    QCoreApplication app(argc, argv);
    int result = 0;
    if (CrashReportUploader *uploader = CrashHandler::instance()->sendSavedReports()) {
        QObject::connect(uploader, &CrashReportUploader::finished, &app, &QCoreApplication::quit);
        result = app.exec();
    }
    CrashHandler::instance()->shutdown();
    return result;
}
