#pragma once

// Every test process gets folders of its own for settings, data, cache and runtime files, so
// tests that run in parallel never share a settings file and never touch the user's own.

#include "TestMessageGate.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

namespace TestEnvironment {

inline QTemporaryDir &root()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orbicaster-test-XXXXXX"));
    return dir;
}

// HOME and the XDG folders under base. Call before the application object exists.
inline void isolateIn(const QString &base)
{
    const struct { const char *name; const char *sub; } folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto &folder : folders) {
        const QString path = base + QLatin1Char('/') + QLatin1String(folder.sub);
        QDir().mkpath(path);
        qputenv(folder.name, path.toUtf8());
    }
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Call before the application object exists.
inline void isolate()
{
    isolateIn(root().path());
}

// The identity the program sets before it reads any setting.
inline void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Q7N"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbicaster"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.0.27"));
}

// QTest::qExec with the message gate around the run: a thread that logs while QtTest ends its
// run (or later) cannot stop the process.
inline int exec(QObject *test, int argc, char **argv)
{
    QTest::qInit(test, argc, argv);
    TestMessageGate::open();
    const int failures = QTest::qRun();
    TestMessageGate::close();
    QTest::qCleanup();
    return failures;
}

}

// QTEST_MAIN with isolated folders and the program's identity.
#define ORBICASTER_TEST_MAIN(TestObject, Application)                                                     \
    int main(int argc, char *argv[])                                                                      \
    {                                                                                                     \
        TestEnvironment::isolate();                                                                       \
        TestEnvironment::setApplicationIdentity();                                                        \
        Application app(argc, argv);                                                                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                          \
        TestObject tc;                                                                                    \
        QTEST_SET_MAIN_SOURCE_PATH                                                                        \
        return TestEnvironment::exec(&tc, argc, argv);                                                    \
    }
