#pragma once

// The analytics client's own state; not part of the library's interface (tests reach it through
// the client's child object).

#include "GAnalytics.h"

#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class GAnalytics::Private : public QObject
{
    Q_OBJECT

public:
    // Items in the order they are sent, as plain texts. A URL query would read a "%" in a value as
    // the start of an escape and pass a "+" through, which the service decodes as a blank.
    using Items = QList<QPair<QString, QString>>;

    struct QueuedMessage
    {
        Items query;
        // On the monotonic clock below: a hit's age must not jump with the wall clock.
        qint64 queuedAt = 0;
    };

    explicit Private(GAnalytics *parent);
    ~Private() override;

    static QString clientID();
    static QString storedUserID();

    Items buildStandardPostQuery(const QString &type) const;
    static void appendCustomValues(Items &query, const QVariantMap &customValues);
    void enqueue(const Items &query);
    void setSending(bool sending);

    // The form body of a hit: every key and value percent-encoded, joined by "=" and "&".
    static QByteArray encodedBody(const Items &query);

    GAnalytics *q;
    QPointer<QNetworkAccessManager> network;
    bool ownsNetwork = false;
    QQueue<QueuedMessage> messageQueue;
    QTimer timer;
    QNetworkRequest request;
    QString trackingID;
    QString clientId;
    QString userID;
    QString appName;
    QString appVersion;
    QString language;
    QString screenResolution;
    QString viewportSize;
    bool isSending = false;
    QPointer<QNetworkReply> pendingReply;

    // Milliseconds on a monotonic clock; tests put a clock of their own in its place.
    std::function<qint64()> clock;

public Q_SLOTS:
    void postMessage();
    void postMessageFinished();

Q_SIGNALS:
    void postNextMessage();

private:
    QElapsedTimer m_monotonic;
};
