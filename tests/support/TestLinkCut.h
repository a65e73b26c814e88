#pragma once

// Cuts the test network under a test for a while (tests that use it run alone).

#include "ChildProcess.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// Cuts all traffic between the two test addresses for a while, as a pulled cable would.
//
// Both addresses are local to the test namespace, so the kernel carries traffic between them over
// lo, never over the veth pair: taking both ends of the pair down changes nothing by itself, since
// the kernel keeps the addresses' local routes while their link is down. Removing those local
// routes as well leaves the addresses with no route at all: sockets already bound to them stay,
// but every packet between them fails (unreachable network), as on a link that is down. Bringing
// the link up again restores the routes; they are put back explicitly all the same. (A packet
// filter would do it too, but the namespace has no filter tools.)
//
// A shell of its own takes the link down and brings it back after the given time, so the link
// comes back even when this test dies in between; a test that ends early waits for it.
class TestLinkCut
{
public:
    // How long the link's commands may take: the kernel serves changes of every network namespace
    // of the machine one at a time, and a loaded machine with many of them keeps these waiting.
    static constexpr int commandPatienceMs = 120000;

    // Runs a command to its end; true when it ended well. Its output when asked for.
    static bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
    {
        const ChildProcess::Result result = ChildProcess::run(program, arguments, commandPatienceMs);
        if (output)
            *output = QString::fromLocal8Bit(result.output);
        if (!result.succeeded())
            qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
                     result.ended ? result.errorOutput.constData() : "did not finish");
        return result.succeeded();
    }

    TestLinkCut()
    {
        for (const QByteArray &name : {QByteArrayLiteral("ORBICASTER_TEST_ADDRESS_A"), QByteArrayLiteral("ORBICASTER_TEST_ADDRESS_B")}) {
            const QString address = QString::fromLatin1(qgetenv(name.constData()));
            QString shown;
            // "3: orbtest0    inet 10.231.0.1/24 ..."
            if (!address.isEmpty()
                && run(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"),
                                              QStringLiteral("to"), address + QStringLiteral("/32")},
                       &shown))
                m_ends.append({address, shown.simplified().section(QLatin1Char(' '), 1, 1)});
        }
        m_shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~TestLinkCut()
    {
        if (m_shell.state() != QProcess::NotRunning && !m_shell.waitForFinished(commandPatienceMs))
            qWarning("the link cut did not end in time");
        // Harmless on a link that is up: the same commands the shell ends with.
        run(QStringLiteral("sh"), {QStringLiteral("-c"), restoreCommands()});
    }

    // Both test addresses, each on an interface of its own.
    bool valid() const { return m_ends.size() == 2 && !m_ends.at(0).interface.isEmpty() && !m_ends.at(1).interface.isEmpty(); }

    // Takes the link down now and brings it back after ms; true once it is down.
    bool cutFor(int ms)
    {
        if (!valid())
            return false;
        m_restoredAtMs = 0;
        QString script = QStringLiteral("ok=0\n");
        for (const End &end : qAsConst(m_ends))
            script += QStringLiteral("ip link set dev %1 down || ok=1\n").arg(end.interface);
        for (const End &end : qAsConst(m_ends))
            script += QStringLiteral("ip route del local %1 dev %2 table local || ok=1\n").arg(end.address, end.interface);
        script += QStringLiteral("echo cut\nsleep %1\n").arg(ms / 1000.0, 0, 'f', 3);
        // When the link was back, on the wall clock in milliseconds: the test hears of the shell's
        // end only when its event loop turns, which a loaded machine can delay.
        script += restoreCommands() + QStringLiteral("date +%s%3N\nexit $ok\n");
        m_shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        return QTest::qWaitFor([this] { return m_shell.canReadLine() || m_shell.state() == QProcess::NotRunning; },
                               commandPatienceMs)
            && m_shell.readLine().trimmed() == "cut";
    }

    // The link is back, and it went down and came back without an error.
    bool restored() const
    {
        return m_shell.state() == QProcess::NotRunning && m_shell.exitStatus() == QProcess::NormalExit && m_shell.exitCode() == 0;
    }
    // When the link came back (QDateTime::currentMSecsSinceEpoch()'s clock); 0 before it did.
    qint64 restoredAtMs()
    {
        if (!m_restoredAtMs && restored())
            m_restoredAtMs = m_shell.readAllStandardOutput().trimmed().toLongLong();
        return m_restoredAtMs;
    }

private:
    QString restoreCommands() const
    {
        QString script;
        for (const End &end : m_ends)
            script += QStringLiteral("ip link set dev %1 up || ok=1\n").arg(end.interface);
        for (const End &end : m_ends)
            script += QStringLiteral("ip route replace local %1 dev %2 table local proto kernel scope host src %1 || ok=1\n")
                          .arg(end.address, end.interface);
        return script;
    }

    struct End
    {
        QString address;
        QString interface;
    };
    QList<End> m_ends;
    QProcess m_shell;
    qint64 m_restoredAtMs = 0;
};
