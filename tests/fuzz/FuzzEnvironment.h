#pragma once

// The process state every fuzz target shares, set up once before the first input: folders of its
// own for settings, data and temporary files (removed at exit), the program's identity, one
// application object, and silence. A fuzz target runs its parser thousands of times a second:
// a log line per input would cost more than the parsing, so Qt's categories are off and the
// project's logger keeps only errors, which it drops as well. A failed TL_ASSERT is the one
// exception: the project asserts only what it holds impossible, so outside input that reaches an
// assertion is a finding and stops the run like a crash.

#include "TestEnvironment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QString>
#include <QTemporaryDir>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#include <sanitizer/lsan_interface.h>
#define ORBICASTER_FUZZ_LEAK_CHECKS 1
#endif
#endif

namespace FuzzEnvironment {

inline QTemporaryDir &rootDirectory()
{
    static QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/orbicaster-fuzz-XXXXXX"));
    return directory;
}

// A folder of the target's own inside the throw-away root.
inline QString path(const QString &name)
{
    return rootDirectory().filePath(name);
}

class AssertTrap : public spdlog::sinks::base_sink<std::mutex>
{
protected:
    void sink_it_(const spdlog::details::log_msg &message) override
    {
        const std::string_view text(message.payload.data(), message.payload.size());
        if (text.rfind("ASSERT: ", 0) != 0)
            return;
        std::fprintf(stderr, "fuzz target: assertion reached: %.*s\n", int(text.size()), text.data());
        std::abort();
    }
    void flush_() override {}
};

inline void quietMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "fuzz target: fatal: %s\n", qPrintable(message));
}

// Call from LLVMFuzzerInitialize; a target that needs windows asks for a QGuiApplication.
template <typename Application = QCoreApplication>
inline void setUp()
{
    if (!rootDirectory().isValid()) {
        std::fprintf(stderr, "fuzz target: no temporary folder in %s\n", qPrintable(QDir::tempPath()));
        std::abort();
    }
    TestEnvironment::isolateIn(rootDirectory().path());

    qInstallMessageHandler(quietMessageHandler);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    auto logger = std::make_shared<spdlog::logger>("fuzz", std::make_shared<AssertTrap>());
    logger->set_level(spdlog::level::err);
    spdlog::set_default_logger(logger);

    QCoreApplication::setOrganizationName(QStringLiteral("Q7N"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbicaster"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.0.27"));
    // Made once and never destroyed: libFuzzer ends the process with exit(), and the object stays
    // reachable, so the leak check at exit does not count it.
    static int argc = 1;
    static char name[] = "orbicaster-fuzz";
    static char *argv[] = {name, nullptr};
    static Application *application = new Application(argc, argv);
    Q_UNUSED(application)
}

// Qt 5.15's JSON parser never frees the earlier value of a duplicate key when that value is a
// non-empty array or object ({"a":[1],"a":1}), and mutated JSON has such keys all the time. A
// leak suppression cannot single that leak out: Qt is built without frame pointers, so the
// recorded stack of an allocation inside Qt ends there. So the targets let Qt parse JSON with the
// leak checker looking away, and keep checking everything they build from what it parsed.
template <typename Parse>
auto parsedByQt(Parse &&parse)
{
#ifdef ORBICASTER_FUZZ_LEAK_CHECKS
    const __lsan::ScopedDisabler qtParserLeaks;
#endif
    return parse();
}

// Objects a parser let go of with deleteLater, deleted before the next input.
inline void deleteLaterObjects()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}

// Stops the run with the broken promise; libFuzzer then saves the input that broke it.
#define FUZZ_EXPECT(condition)                                                                  \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "fuzz target: %s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)
