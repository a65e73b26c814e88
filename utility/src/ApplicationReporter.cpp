#include "ApplicationReporter.h"

#include "ApplicationLogging.h"
#include "TLCommon.h"

ApplicationReporter::ApplicationReporter(QObject *parent)
    : QObject(parent)
{
}

QSharedPointer<ApplicationReporter> ApplicationReporter::sharedInstance()
{
    static QSharedPointer<ApplicationReporter> reporter(new ApplicationReporter);
    return reporter;
}

void ApplicationReporter::send(const QVariantMap &report)
{
    OCLOG_DEBUG("{} report {}", TLCommon::objectDescription(this), report);
}

void ApplicationReporter::sendDiagnostics(const QVariantMap &details)
{
    OCLOG_DEBUG("{} diagnostics {}", TLCommon::objectDescription(this), details);
}
