#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QVariantMap>

// Activity and diagnostics reports. Until the reporting-service client is in place the reports
// are written to the log only, so every caller already goes through its final entry points.
class ApplicationReporter : public QObject
{
    Q_OBJECT

public:
    explicit ApplicationReporter(QObject *parent = nullptr);

    static QSharedPointer<ApplicationReporter> sharedInstance();

    Q_INVOKABLE void send(const QVariantMap &report);
    void sendDiagnostics(const QVariantMap &details);
};
