#pragma once

#include <QByteArray>
#include <QString>

class CrashContext;
class CrashReportUploader;

// The crash-report layer. A handler inside this process catches the fatal signals (SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL) on an alternate stack and saves a report into the database
// folder; a later start posts the saved reports to the crash-report service when an address is
// set, and keeps a few of them otherwise. Process-wide; started once, before other threads exist.
class CrashReporter
{
public:
    struct Options
    {
        // The source revision the reports are filed under.
        QString release;
        // The service's http(s) address with the public key as its user part; empty keeps the
        // reports on this machine.
        QString address;
        // Says what the layer does in the log, and on standard error when a report is written.
        bool debug = false;
        // Where an out-of-process handler would be started from. The handler here runs inside the
        // process, so nothing is launched; a path given only shows in the debug output.
        QString handlerPath;
        // The folder the reports are saved in.
        QString databasePath;
    };

    // Installs the handler and looks through the reports earlier runs saved. False when crashes
    // cannot be reported (no database folder); the program goes on either way.
    static bool init(const Options &options);
    static void setTag(const QString &key, const QString &value);
    // Any thread. Texts are UTF-8; category may be empty.
    static void addBreadcrumb(const QByteArray &level, const QByteArray &category, const QByteArray &message);
    // Posts the reports earlier runs saved, once, when an address is set. Needs the application
    // object. Returns the uploader while it is at work (it deletes itself when finished), else
    // nullptr.
    static CrashReportUploader *sendSavedReports();
    // Puts back the signal handlers and the signal stack that were there before init.
    static void shutdown();
    static bool isStarted();

private:
    // The platform's part: the handler, its stack and what it writes (CrashReporter_posix.cpp).
    static bool installHandlers(const QByteArray &reportPath, const CrashContext *context, bool debug);
    static void removeHandlers();
};
