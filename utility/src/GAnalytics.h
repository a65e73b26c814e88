#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Usage hits (events, screen views, exceptions) for a web-analytics service that speaks the
// measurement protocol, version 1: each hit is one form-encoded POST to the collection URL of the
// setting "analyticsAddress". Hits wait in a queue with their creation time and go out one at a
// time: at most one per send interval while idle, back to back while the service takes them.
// A hit older than four hours is worth nothing to the service and is dropped. An empty address
// switches analytics off: hits are then not even queued.
//
// QML may create the client too; it then shares the engine's network manager.
class GAnalytics : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString viewportSize READ viewportSize WRITE setViewportSize NOTIFY viewportSizeChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString trackingID READ trackingID WRITE setTrackingID NOTIFY trackingIDChanged)
    Q_PROPERTY(QString userID READ userID WRITE setUserID NOTIFY userIDChanged)
    Q_PROPERTY(int sendInterval READ sendInterval WRITE setSendInterval NOTIFY sendIntervalChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)

public:
    class Private;

    // The longest a hit may wait for its post, in milliseconds.
    static constexpr qint64 maxHitAge = 4 * 60 * 60 * 1000;
    static constexpr int defaultSendInterval = 30000;

    explicit GAnalytics(const QString &trackingID = QString(), QObject *parent = nullptr);
    ~GAnalytics() override;

    QString viewportSize() const;
    void setViewportSize(const QString &viewportSize);
    QString language() const;
    void setLanguage(const QString &language);
    QString trackingID() const;
    void setTrackingID(const QString &trackingID);
    QString userID() const;
    void setUserID(const QString &userID);
    int sendInterval() const;
    void setSendInterval(int milliseconds);
    bool isSending() const;

    void classBegin() override;
    void componentComplete() override;

public Q_SLOTS:
    void sendScreenView(const QString &screenName, const QVariantMap &customValues = QVariantMap());
    void sendEvent(const QString &category, const QString &action, const QString &label = QString(),
                   const QVariant &value = QVariant(), const QVariantMap &customValues = QVariantMap());
    void sendException(const QString &exceptionDescription, bool exceptionFatal = true,
                       const QVariantMap &customValues = QVariantMap());
    void startSession();
    void endSession();

Q_SIGNALS:
    void viewportSizeChanged();
    void languageChanged();
    void trackingIDChanged();
    void userIDChanged();
    void sendIntervalChanged();
    void isSendingChanged(bool isSending);

private:
    Private *const d;
};
