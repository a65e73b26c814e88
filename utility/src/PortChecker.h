#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTcpSocket;
class QTimer;

// Finds the first broker URI whose host accepts a TCP connection on its port, trying one URI
// after the other in the given order.
class PortChecker : public QObject
{
    Q_OBJECT

public:
    // timeoutMs: how long one port may take to answer before the next one is tried.
    explicit PortChecker(const QStringList &uris, int timeoutMs, QObject *parent = nullptr);

    QStringList uris() const { return m_uris; }

    void start();
    // Stops the check: no further port is tried and checkCompletion is not emitted. A socket's
    // error may already be queued when its owner gives up on the check; without this it would
    // still move on to the next port.
    void cancel();

Q_SIGNALS:
    // The whole URI text that answered, or an empty text when none did.
    void checkCompletion(QString uriString);

private:
    void checkNext();
    void finishSocket();

    const QStringList m_uris;
    const int m_timeoutMs;
    int m_index = 0;
    bool m_cancelled = false;
    QPointer<QTcpSocket> m_socket;
    QTimer *m_timeout = nullptr;
};
