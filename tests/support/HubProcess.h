#pragma once

// The hub role in a process of its own (tests/crossroom/hub_helper.cpp), for tests whose client
// must not share the hub's process. It reports on standard output when it is ready and every
// data-channel request a client sent it; a request means the client's peer connection is up.
// The including test target defines ORBICASTER_HUB_HELPER as the helper's path.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtTest>

#ifndef ORBICASTER_HUB_HELPER
#error "ORBICASTER_HUB_HELPER must name the hub helper"
#endif

class HubProcess
{
public:
    // The helper makes its folders below the temporary folder, given as folder so that they go
    // with the test's; its standard error (hundreds of media lines a session) is kept there too.
    HubProcess(const QString &folder, const QStringList &arguments)
        : m_errorPath(folder + QStringLiteral("/stderr.txt"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), folder);
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(m_errorPath);
        m_process.start(QStringLiteral(ORBICASTER_HUB_HELPER), arguments);
    }

    ~HubProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    HubProcess(const HubProcess &) = delete;
    HubProcess &operator=(const HubProcess &) = delete;

    bool ready()
    {
        readReports();
        return m_ready;
    }

    bool heardFromClient()
    {
        readReports();
        return m_requests > 0;
    }

    // Gone without a word to anybody: the way a crashed or powered-off hub leaves.
    bool killOutright()
    {
        m_process.kill();
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::CrashExit;
    }

    QByteArray transcript()
    {
        readReports();
        QFile errors(m_errorPath);
        const QByteArray errorText = errors.open(QIODevice::ReadOnly) ? errors.readAll().right(4000) : QByteArray();
        return "stdout:\n" + m_transcript + "\nstderr (end):\n" + errorText;
    }

private:
    void readReports()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            m_transcript += line;
            if (line.startsWith("ready "))
                m_ready = true;
            else if (line.startsWith("request "))
                ++m_requests;
        }
    }

    const QString m_errorPath;
    QProcess m_process;
    QByteArray m_transcript;
    bool m_ready = false;
    int m_requests = 0;
};
