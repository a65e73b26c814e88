#pragma once

// CastingHubSide played by the hub role of this program in a process of its own
// (orbicaster_hub_helper), reached by address over the WebSocket port or by its key through the
// broker. The hub's user is played through the helper's command lines. The helper ends with its
// test, however the test ends.

#include "CastingHubSide.h"
#include "ChildProcess.h"
#include "TLCommon.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

class ProcessCastingHub : public CastingHubSide
{
public:
    // extra: the helper's mode options (its screen), see hub_helper.cpp.
    ProcessCastingHub(const QString &password, bool local, const QString &address, const QStringList &extra = {})
        : m_local(local)
        , m_address(address)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ORBICASTER_HUB_HELPER), QStringList {QStringLiteral("--password"), password} + extra);
    }
    ~ProcessCastingHub() override
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(15000))
            m_process.kill();
    }

    bool ready() const override
    {
        const_cast<ProcessCastingHub *>(this)->readReports();
        return !m_key.isEmpty() && !m_identifier.isEmpty();
    }
    QString connectInfo() const override { return m_local ? m_address : m_key; }
    void setPassword(const QString &password) override { command(QStringLiteral("password ") + password); }
    QString hubIdentifier() const override { return m_identifier; }

    bool receivingVideo() override
    {
        readReports();
        return m_video;
    }
    int framesReceived() override
    {
        readReports();
        return m_frames;
    }
    QSize largestFrame() override
    {
        readReports();
        return m_largest;
    }

    void sendPeerRequest(const QVariantMap &message) override
    {
        command(QStringLiteral("peer %1 %2").arg(client(), QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact))));
    }
    QList<QVariantMap> peerRequests(const QString &request) const override
    {
        const_cast<ProcessCastingHub *>(this)->readReports();
        QList<QVariantMap> found;
        for (const QVariantMap &msg : m_requests) {
            if (msg.value(QStringLiteral("request")).toString() == request)
                found.append(msg);
        }
        return found;
    }

    void endSession(const QString &reason) override { command(QStringLiteral("end %1 %2").arg(client(), reason)); }

    // The helper's report lines of one kind, without the kind, oldest first.
    QStringList reports(const QString &verb)
    {
        readReports();
        QStringList found;
        for (const QString &line : qAsConst(m_lines)) {
            if (line.section(QLatin1Char(' '), 0, 0) == verb)
                found.append(line.section(QLatin1Char(' '), 1));
        }
        return found;
    }
    // Only reports from now on count.
    void forgetReports()
    {
        readReports();
        m_lines.clear();
    }
    // A file to the laptop over the data channel, as the hub answers a download.
    void sendFile(const QString &path) { command(QStringLiteral("file %1 %2").arg(client(), path)); }

    void command(const QString &line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(5000);
    }

private:
    static QString client() { return TLCommon::clientIdentifier(); }

    void readReports()
    {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_lines.append(line);
            const QString verb = line.section(QLatin1Char(' '), 0, 0);
            if (verb == QLatin1String("ready")) {
                m_key = line.section(QLatin1Char(' '), 1, 1);
            } else if (verb == QLatin1String("identifier")) {
                m_identifier = line.section(QLatin1Char(' '), 1, 1);
            } else if (verb == QLatin1String("request") && line.section(QLatin1Char(' '), 1, 1) == client()) {
                m_requests.append(QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).object().toVariantMap());
            } else if (verb == QLatin1String("video") && line.section(QLatin1Char(' '), 1, 1) == client()) {
                m_video = true;
                m_frames = line.section(QLatin1Char(' '), 2, 2).toInt();
                m_largest = QSize(line.section(QLatin1Char(' '), 3, 3).toInt(), line.section(QLatin1Char(' '), 4, 4).toInt());
            } else if (verb == QLatin1String("novideo") && line.section(QLatin1Char(' '), 1, 1) == client()) {
                m_video = false;
                m_frames = 0;
            }
        }
    }

    ChildProcess m_process;
    QStringList m_lines;
    const bool m_local;
    const QString m_address;
    QString m_key;
    QString m_identifier;
    QList<QVariantMap> m_requests;
    bool m_video = false;
    int m_frames = 0;
    QSize m_largest;
};
