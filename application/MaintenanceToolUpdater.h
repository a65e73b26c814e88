#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVersionNumber>

class QProcess;

// Asks the installation's maintenance tool, run as a separate process, whether updates are
// available, and starts it to install them. A check runs "<tool> --checkupdates", which lists the
// available updates as XML on its standard output:
//   <updates><update name="..." version="1.2.0" size="..."/>...</updates>
// and an installation starts "<tool> --updater" on its own, outliving this program if need be.
class MaintenanceToolUpdater : public QObject
{
    Q_OBJECT

public:
    // The values callers compare against; 2, a cancelled check, never happens here: checks are
    // not cancelled.
    enum State {
        NoUpdates = 0,
        Checking = 1,
        NewUpdates = 3,
        Error = 4,
    };
    Q_ENUM(State)

    // The tool is started on its own and keeps running after this program ends.
    enum InstallMode {
        StartDetached = 0,
    };
    Q_ENUM(InstallMode)

    // The tool installs through its own window.
    enum InstallScope {
        ToolWindow = 0,
    };
    Q_ENUM(InstallScope)

    struct UpdateInfo
    {
        QString name;
        QVersionNumber version;
        quint64 size = 0;
    };

    // The only backend key is "qtifw". Arguments: "path", the maintenance tool (required);
    // "silent" (default true), which keeps what the tool writes to its error output during a
    // check that went well out of the log. Gives none, with an error log line, for another key or
    // a missing path; whether the tool can be started shows at the first check.
    static MaintenanceToolUpdater *create(const QString &key, const QVariantMap &arguments,
                                          QObject *parent = nullptr);

    QString toolPath() const { return m_toolPath; }
    State state() const { return m_state; }
    bool isRunning() const { return m_check != nullptr; }
    // The updates the last check found, in the tool's order; empty unless it found some.
    QList<UpdateInfo> updateInfo() const { return m_updates; }

    // Starts a check; while one runs, a further call joins it and its result comes once.
    void checkForUpdates();
    // Starts the tool's installation. False while a check runs (nothing is started); otherwise
    // true, and installDone tells whether the tool could be started.
    bool runUpdater(InstallMode mode = StartDetached, InstallScope scope = ToolWindow);

Q_SIGNALS:
    void checkUpdatesDone(MaintenanceToolUpdater::State state);
    void installDone(bool success);

private:
    MaintenanceToolUpdater(const QString &toolPath, bool silent, QObject *parent);

    void checkFinished(int exitCode, bool crashed);
    void finishCheck(State state);
    bool readUpdateList(const QByteArray &output);

    QString m_toolPath;
    bool m_silent = true;
    State m_state = NoUpdates;
    QList<UpdateInfo> m_updates;
    QProcess *m_check = nullptr;
};
