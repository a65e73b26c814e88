#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Posts saved crash reports to the crash-report service, one after the other, each as a JSON
// document. A report is deleted once the service took it (a 2xx answer) and kept for the next
// start otherwise.
class CrashReportUploader : public QObject
{
    Q_OBJECT

public:
    // address: the service's http(s) address; its user part, when there is one, is the public key,
    // which travels in the header "X-Crash-Report-Key".
    CrashReportUploader(const QUrl &address, bool debug, QObject *parent = nullptr);

    // Starts from the event loop, so a caller can connect to finished after this returns.
    void send(const QStringList &reportPaths);

    static constexpr int transferTimeoutMs = 30000;

Q_SIGNALS:
    // Every report was either taken by the service or kept.
    void finished();

private:
    void sendNext();
    void handleReply(QNetworkReply *reply, const QString &path);

    QNetworkAccessManager *m_network;
    QUrl m_address;
    QByteArray m_publicKey;
    bool m_debug;
    QStringList m_pending;
};
