#include "TLVCManagerSocketClient.h"

#include "ApplicationLogging.h"
#include "JsonHelpers.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>

const QByteArray TLVCManagerSocketClient::subProtocol = QByteArrayLiteral("janus-protocol");

TLVCManagerSocketClient::TLVCManagerSocketClient(QObject *parent)
    : QObject(parent)
{
}

TLVCManagerSocketClient::~TLVCManagerSocketClient()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->flush();
    }
}

void TLVCManagerSocketClient::open(const QString &url, const QString &)
{
    m_url = url;
    if (!m_socket) {
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
        connect(m_socket, &QWebSocket::connected, this, &TLVCManagerSocketClient::connectedSignal);
        connect(m_socket, &QWebSocket::disconnected, this, &TLVCManagerSocketClient::disconnectedSignal);
        connect(m_socket, &QWebSocket::textMessageReceived, this, &TLVCManagerSocketClient::processTextMessage);
        connect(m_socket, &QWebSocket::binaryMessageReceived, this, &TLVCManagerSocketClient::processBinaryMessage);
        // A connection that never opened may end with an error alone: the owner hears of it as a
        // disconnection all the same, so that it tries again.
        connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError error) {
                    OCLOG_DEBUG("gateway socket: {} ({})", m_socket->errorString(), int(error));
                    if (m_socket->state() == QAbstractSocket::UnconnectedState)
                        Q_EMIT disconnectedSignal();
                });
    }
    reopen();
}

void TLVCManagerSocketClient::reopen()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    QNetworkRequest request {QUrl(m_url)};
    request.setRawHeader(QByteArrayLiteral("Sec-Websocket-Protocol"), subProtocol);
    m_socket->open(request);
}

void TLVCManagerSocketClient::sendMessage(const QVariantMap &message)
{
    if (!m_socket)
        return;
    // The gateway refuses a request with anything after its closing brace, and the indented form
    // ends with a line break.
    const QByteArray text = QJsonDocument::fromVariant(message).toJson(QJsonDocument::Indented).trimmed();
    // The socket drops a frame it cannot send without a word.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        OCLOG_INFO("gateway socket: not connected (state {}); a {} request was not sent", int(m_socket->state()),
                   message.value(QStringLiteral("janus")).toString().left(32));
        return;
    }
    m_socket->sendTextMessage(QString::fromUtf8(text));
}

bool TLVCManagerSocketClient::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TLVCManagerSocketClient::processTextMessage(QString message)
{
    Q_EMIT messageSignal(parseJsonObject(message));
}

void TLVCManagerSocketClient::processBinaryMessage(QByteArray message)
{
    OCLOG_DEBUG("gateway socket: a binary frame of {} bytes ignored", message.size());
}
