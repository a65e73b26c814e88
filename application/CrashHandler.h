#pragma once

#include <QObject>
#include <QString>

class CrashReportUploader;

// The process-wide entry point of crash reporting: start-up starts it, every log record of info
// level and above becomes a breadcrumb of the next report, and an orderly quit shuts it down.
// Created on first use and never deleted.
class CrashHandler : public QObject
{
    Q_OBJECT

public:
    static CrashHandler *instance();

    // The crash-report service address from the settings with the public key as its user part;
    // empty while no address is set.
    static QString configuredAddress();

    void init(const QString &applicationName, const QString &applicationVersion, const QString &revision,
              const QString &hostName, const QString &dsn);
    // The reports of earlier runs go out once the application object exists. The uploader while
    // it is at work, else nullptr.
    CrashReportUploader *sendSavedReports();
    void shutdown();

    bool isStarted() const;

private:
    CrashHandler() = default;

    // What reporting was started with, kept for the life of the process.
    QString m_applicationName;
    QString m_applicationVersion;
    QString m_revision;
    QString m_hostName;
};
