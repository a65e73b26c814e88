#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QWebSocket;

// The WebSocket to a Janus gateway: asks for the gateway's sub-protocol, sends maps as JSON text
// frames and hands received text frames back as maps.
class TLVCManagerSocketClient : public QObject
{
    Q_OBJECT

public:
    explicit TLVCManagerSocketClient(QObject *parent = nullptr);
    ~TLVCManagerSocketClient() override;

    // The protocol argument is not used: the gateway takes only "janus-protocol".
    void open(const QString &url, const QString &protocol);
    // Opens the socket of the last open again, after it closed.
    void reopen();
    // Lost while the socket is not open.
    void sendMessage(const QVariantMap &message);
    bool isConnected() const;

    static const QByteArray subProtocol;

Q_SIGNALS:
    void connectedSignal();
    void disconnectedSignal();
    void messageSignal(QVariantMap message);

public Q_SLOTS:
    void processTextMessage(QString message);
    void processBinaryMessage(QByteArray message);

private:
    QWebSocket *m_socket = nullptr;
    QString m_url;
};
