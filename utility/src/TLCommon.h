#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// Device identity, the forms in which users name a hub, and small process helpers shared by
// every subsystem. Stateless; the QML singleton is a plain instance.
class TLCommon : public QObject
{
    Q_OBJECT

public:
    explicit TLCommon(QObject *parent = nullptr);

    Q_INVOKABLE static QString ocIdentifier();
    static QString clientIdentifier();
    static QString hostName();
    static QString displayName();
    static QString macAddress();
    static QString ipAddress();

    static QString keyToIPAddress(const QString &key);
    static QString normalizeConnectionInfo(QString text);
    static bool isIPAddress(QString text);

    Q_INVOKABLE static QString osPropertyType();
    static QString osPropertyTypeFor(const QString &productType);
    static QString objectDescription(const QObject *object);

    Q_INVOKABLE static void sendCommand(const QString &command, const QStringList &arguments);
    Q_INVOKABLE static QString toLocalFile(const QUrl &url);
    Q_INVOKABLE static QString applicationDirPath();
    static void copyToClipboard(const QString &text);
};

QVariantMap mergeVariantMaps(QVariantMap &target, const QVariantMap &source);
