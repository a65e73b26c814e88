// Started by tst_loggingstartup in folders of its own, since the logger and the settings store
// are set up once per process.
//   startup_probe log      sets the program up the way start-up does and logs one line per level
//   startup_probe unnamed  reads a setting before the program's identity is set

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "unnamed") {
        settingValue(QStringLiteral("debug"));
        return 0;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Q7N"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbicaster"));
    QCoreApplication app(argc, argv);
    ApplicationLogging::instance();
    OCLOG_TRACE("probe trace");
    OCLOG_DEBUG("probe debug");
    OCLOG_INFO("probe info");
    OCLOG_WARN("probe warning");
    OCLOG_ERROR("probe error");
    OCLOG_CRITICAL("probe critical");
    // Logged after the last error-level flush: only the flush at exit can bring it to the file.
    OCLOG_TRACE("probe last");
    return 0;
}
