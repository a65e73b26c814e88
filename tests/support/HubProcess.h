#pragma once

// The hub role in a process of its own (tests/crossroom/hub_helper.cpp), for tests whose client
// must not share the hub's process. It reports on standard output when it is ready ("ready
// <key>") and every data-channel request a client sent it; a request means the client's peer
// connection is up. The helper ends with its test, however the test ends. The including test target
// defines ORBICASTER_HUB_HELPER as the helper's path.

#include "ChildProcess.h"
#include "Waiting.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

#ifndef ORBICASTER_HUB_HELPER
#error "ORBICASTER_HUB_HELPER must name the hub helper"
#endif

class HubProcess
{
public:
    // Generous: a hub comes up in seconds, but the suite runs in parallel on small machines and
    // under AddressSanitizer.
    static constexpr int patience = 60000;
    // An orderly end takes a second or two; one that takes longer is not waited for, so that a
    // failed test function still ends before QtTest's watchdog would abort the whole test.
    static constexpr int endingPatience = 15000;

    // With a folder, the helper makes its folders below it so that they go with the test's, and
    // its standard error (hundreds of media lines a session) is kept there for a failure's
    // transcript; without one it goes to the test's own standard error.
    explicit HubProcess(const QStringList &arguments, const QString &folder = QString())
        : m_errorPath(folder.isEmpty() ? QString() : folder + QStringLiteral("/stderr.txt"))
    {
        Waiting::functionElapsedMs();
        if (folder.isEmpty()) {
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TMPDIR"), folder);
            m_process.setProcessEnvironment(environment);
            m_process.setStandardErrorFile(m_errorPath);
        }
        m_process.start(QStringLiteral(ORBICASTER_HUB_HELPER), arguments);
    }

    // Closing its input is the helper's orderly end; one that does not end is killed.
    ~HubProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(endingPatience))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    // The hub's address on the test network of scripts/test.sh; empty outside it.
    static QString address() { return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A")); }

    HubProcess(const HubProcess &) = delete;
    HubProcess &operator=(const HubProcess &) = delete;

    bool ready()
    {
        readReports();
        return !m_key.isEmpty();
    }

    bool waitForReady()
    {
        return Waiting::holdsWithin([this] { return ready() || m_process.state() == QProcess::NotRunning; },
                                    2 * patience)
            && ready();
    }

    QString key() const { return m_key; }

    // The helper's process id once it runs; 0 when it never started.
    qint64 processId()
    {
        m_process.waitForStarted(patience);
        return m_process.processId();
    }

    bool heardFromClient()
    {
        readReports();
        return m_requests > 0;
    }

    // The client that last sent the hub a data-channel request.
    QString lastClient()
    {
        readReports();
        return m_lastClient;
    }

    // A data-channel request to a client, as the hub sends it.
    void sendPeerRequest(const QString &client, const QVariantMap &message)
    {
        m_process.write(QStringLiteral("peer %1 %2\n")
                            .arg(client, QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(message))
                                                               .toJson(QJsonDocument::Compact)))
                            .toUtf8());
        m_process.waitForBytesWritten(5000);
    }

    // The data-channel requests of this name that clients sent, oldest first.
    QList<QVariantMap> requests(const QString &name)
    {
        readReports();
        QList<QVariantMap> found;
        for (const QVariantMap &request : qAsConst(m_requestBodies)) {
            if (request.value(QStringLiteral("request")).toString() == name)
                found.append(request);
        }
        return found;
    }

    // Sends a file to a client over its data channel, as a hub answers a download.
    void sendFile(const QString &client, const QString &path)
    {
        m_process.write(QStringLiteral("file %1 %2\n").arg(client, path).toUtf8());
        m_process.waitForBytesWritten(5000);
    }

    // Ends a client's session with a reason, as the hub's user would.
    void endSession(const QString &client, const QString &reason)
    {
        m_process.write(QStringLiteral("end %1 %2\n").arg(client, reason).toUtf8());
        m_process.waitForBytesWritten(5000);
    }

    // Ends the hub and says whether it ended in order.
    bool stop()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(patience) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

    // Gone without a word to anybody: the way a crashed or powered-off hub leaves.
    bool killOutright()
    {
        m_process.kill();
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::CrashExit;
    }

    // Stopped dead where it stands, its sockets open but silent: the way a hub that froze or fell
    // off the network looks from outside. thaw() lets it go on from there.
    bool freeze() { return sendSignal(SIGSTOP); }
    bool thaw() { return sendSignal(SIGCONT); }

    // What the hub reported of a client's cast: frames decoded so far and the mean brightness of
    // the picture's lower-left quarter, oldest report first (one every 200 ms while a cast runs).
    struct VideoReport
    {
        int frames = 0;
        int luma = 0;
    };

    QList<VideoReport> videoReports()
    {
        readReports();
        return m_video;
    }

    // Only reports from now on count.
    void forgetVideoReports()
    {
        readReports();
        m_video.clear();
    }

    // The hub conference as last reported: its viewers and whether it shows its screen; -1 and
    // false before the first report.
    int conferenceViewers()
    {
        readReports();
        return m_conferenceViewers;
    }
    bool conferenceShowing()
    {
        readReports();
        return m_conferenceShowing;
    }

    // (--linked-room) The hub's own device key, and the frames decoded so far of the devices
    // received from the linked room (the most of any): -1 while there is none.
    QString linkedKey()
    {
        readReports();
        return m_linkedKey;
    }
    int linkedFrames()
    {
        readReports();
        int most = -1;
        for (int frames : qAsConst(m_linkedFrames))
            most = qMax(most, frames);
        return most;
    }

    // How many devices received from the linked room have gone so far.
    int linkedLosses()
    {
        readReports();
        return m_linkedLosses;
    }

    // Only linked-room reports from now on count.
    void forgetLinked()
    {
        readReports();
        m_linkedFrames.clear();
    }

    // How many data-channel requests of this name the hub has had from its clients.
    // The gateway sessions of a client that the gateway confirmed ended as their connection went
    // (the hub let the client go, or the client made a new one).
    QStringList endedGatewaySessions(const QString &client)
    {
        readReports();
        return m_endedGatewaySessions.value(client);
    }

    int requestCount(const QString &name)
    {
        readReports();
        return m_requestNames.count(name);
    }

    QByteArray transcript()
    {
        readReports();
        QFile errors(m_errorPath);
        const QByteArray errorText =
            !m_errorPath.isEmpty() && errors.open(QIODevice::ReadOnly) ? errors.readAll().right(4000) : QByteArray();
        return "stdout:\n" + m_transcript + "\nstderr (end):\n" + errorText;
    }

private:
    bool sendSignal(int number)
    {
        const qint64 pid = m_process.processId();
        return pid > 0 && ::kill(pid_t(pid), number) == 0;
    }

    void readReports()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            m_transcript += line;
            if (line.startsWith("ready ")) {
                m_key = QString::fromUtf8(line.mid(6)).trimmed();
            } else if (line.startsWith("request ")) {
                ++m_requests;
                const QJsonObject request = QJsonDocument::fromJson(line.mid(line.indexOf('{'))).object();
                m_requestNames.append(request.value(QStringLiteral("request")).toString());
                m_requestBodies.append(request.toVariantMap());
                m_lastClient = QString::fromUtf8(line.split(' ').value(1));
            } else if (line.startsWith("conference ")) {
                const QList<QByteArray> fields = line.trimmed().split(' ');
                if (fields.size() == 3) {
                    m_conferenceViewers = fields.at(1).toInt();
                    m_conferenceShowing = fields.at(2) == "1";
                }
            } else if (line.startsWith("gatewayended ")) {
                const QList<QByteArray> fields = line.trimmed().split(' ');
                if (fields.size() == 3)
                    m_endedGatewaySessions[QString::fromUtf8(fields.at(1))].append(QString::fromUtf8(fields.at(2)));
            } else if (line.startsWith("linkedkey ")) {
                m_linkedKey = QString::fromUtf8(line.mid(10)).trimmed();
            } else if (line.startsWith("linked ")) {
                const QList<QByteArray> fields = line.trimmed().split(' ');
                if (fields.size() == 3)
                    m_linkedFrames.insert(QString::fromUtf8(fields.at(1)), fields.at(2).toInt());
            } else if (line.startsWith("nolinked ")) {
                m_linkedFrames.remove(QString::fromUtf8(line.mid(9)).trimmed());
                ++m_linkedLosses;
            } else if (line.startsWith("video ")) {
                const QList<QByteArray> fields = line.trimmed().split(' ');
                if (fields.size() == 6)
                    m_video.append({fields.at(2).toInt(), fields.at(5).toInt()});
            }
        }
    }

    const QString m_errorPath;
    ChildProcess m_process;
    QByteArray m_transcript;
    QString m_key;
    int m_requests = 0;
    QList<VideoReport> m_video;
    QStringList m_requestNames;
    QList<QVariantMap> m_requestBodies;
    QString m_lastClient;
    int m_conferenceViewers = -1;
    bool m_conferenceShowing = false;
    QString m_linkedKey;
    QMap<QString, int> m_linkedFrames;
    QMap<QString, QStringList> m_endedGatewaySessions;
    int m_linkedLosses = 0;
};
