/*
 * Opens TCP connections to a list of URIs one at a time and reports the first that answers. start
 * leads to checkNext, which opens a socket and arms the timer; connection, error and timeout then
 * pass through finishSocket before the result is reported or checkNext moves on. The signal
 * handlers compare their socket with m_socket, so a late signal from a dropped socket changes
 * nothing.
 */
#include "PortChecker.h"

#include "ApplicationLogging.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

PortChecker::PortChecker(const QStringList &uris, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_uris(uris)
    , m_timeoutMs(timeoutMs)
    , m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        if (!m_socket)
            return;
        OCLOG_DEBUG("PortChecker: {}:{} did not answer within {} ms", m_socket->peerName(), m_socket->peerPort(),
                    m_timeoutMs);
        finishSocket();
        checkNext();
    });
}

void PortChecker::start()
{
    m_cancelled = false;
    m_index = 0;
    checkNext();
}

void PortChecker::cancel()
{
    m_index = m_uris.size();
    // The index alone would not do: checkNext would fall through its loop and emit an empty
    // result.
    m_cancelled = true;
    finishSocket();
}

void PortChecker::checkNext()
{
    if (m_cancelled)
        return;
    while (m_index < m_uris.size()) {
        const QString uriString = m_uris.at(m_index++);
        const QUrl url(uriString);
        // QUrl::port gives -1 when the URI names no port, so such an entry is skipped rather than
        // tried on a default port.
        if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
            continue;

        OCLOG_DEBUG("PortChecker: Checking {}:{}", url.host(), url.port());
        auto *socket = new QTcpSocket(this);
        m_socket = socket;
        connect(socket, &QTcpSocket::connected, this, [this, socket, uriString] {
            if (socket != m_socket)
                return;
            finishSocket();
            Q_EMIT checkCompletion(uriString);
        });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] {
            if (socket != m_socket)
                return;
            finishSocket();
            checkNext();
        });
        socket->connectToHost(url.host(), quint16(url.port()), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        m_timeout->start(m_timeoutMs);
        return;
    }
    // With no usable entry in the list this runs inside start itself, so receivers must be
    // connected before that call.
    Q_EMIT checkCompletion(QString());
}

void PortChecker::finishSocket()
{
    m_timeout->stop();
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->close();
    // Deferred because this can run inside a signal handler of the same socket.
    socket->deleteLater();
}
