/*
 * Works through a queue of report files with one request in flight at a time. send starts the
 * chain, sendNext posts the first file, and handleReply drops it from the queue, whatever the
 * outcome, before calling sendNext again. An empty queue ends the chain with finished.
 */
#include "CrashReportUploader.h"

#include "ApplicationLogging.h"
#include "SavedCrashReport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

// The key is split off the address, so it travels in the header and does not show in the logged
// address.
CrashReportUploader::CrashReportUploader(const QUrl &address, bool debug, QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_address(address.adjusted(QUrl::RemoveUserInfo))
    , m_publicKey(address.userName().toUtf8())
    , m_debug(debug)
{
}

void CrashReportUploader::send(const QStringList &reportPaths)
{
    // The path in flight stays in m_pending until its reply, so a non-empty list means the chain
    // already runs and will reach the added paths.
    const bool idle = m_pending.isEmpty();
    m_pending += reportPaths;
    if (idle)
        QMetaObject::invokeMethod(this, &CrashReportUploader::sendNext, Qt::QueuedConnection);
}

void CrashReportUploader::sendNext()
{
    if (m_pending.isEmpty()) {
        Q_EMIT finished();
        return;
    }
    const QString path = m_pending.first();
    QJsonObject document;
    if (!SavedCrashReport::read(path, &document)) {
        // Gone or changed since the start looked at it; the next start decides about it again.
        OCLOG_WARN("Crash reports: {} can no longer be read and is not sent", path);
        m_pending.removeFirst();
        sendNext();
        return;
    }

    QNetworkRequest request(m_address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!m_publicKey.isEmpty())
        request.setRawHeader("X-Crash-Report-Key", m_publicKey);
    // Only a finished reply moves the queue on; without a limit, a silent server would hold up the
    // reports behind this one.
    request.setTransferTimeout(transferTimeoutMs);
    if (m_debug)
        OCLOG_INFO("Crash reports: posting {} to {}", path, m_address);
    QNetworkReply *reply = m_network->post(request, QJsonDocument(document).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply, path] { handleReply(reply, path); });
}

void CrashReportUploader::handleReply(QNetworkReply *reply, const QString &path)
{
    reply->deleteLater();
    m_pending.removeOne(path);
    // Without an HTTP answer the attribute is missing and status becomes 0, which fails the range
    // below as well.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        if (QFile::remove(path))
            OCLOG_INFO("Crash reports: {} was sent ({}) and is deleted", QFileInfo(path).fileName(), status);
        else
            OCLOG_WARN("Crash reports: {} was sent ({}) but cannot be deleted", path, status);
    } else {
        OCLOG_WARN("Crash reports: {} was not sent ({} {}) and is kept for the next start",
                   QFileInfo(path).fileName(), status, reply->errorString());
    }
    sendNext();
}
