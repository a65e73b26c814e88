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

    // A hub key: six letters of the key alphabet (no "i", no "o"), in either case, dashes left
    // out; it stands for an IPv4 address.
    static constexpr int keyLength = 6;
    static bool isKey(QString text);
    // The address a key stands for; empty when a character is not in the key alphabet.
    static QString keyToIPAddress(const QString &key);
    // Dashes removed and lower case; a key becomes its address.
    static QString normalizeConnectionInfo(QString text);
    // A key or a dotted address.
    static bool isIPAddress(QString text);
    // Whether a typed text can name a hub at all: a dotted IPv4 address (four numbers of 0 to
    // 255), or letters of the key alphabet with or without dashes (a hub key, or a key standing
    // for an address). Anything else would only be tried until the attempt times out.
    Q_INVOKABLE static bool canNameHub(QString text);

    Q_INVOKABLE static QString osPropertyType();
    static QString osPropertyTypeFor(const QString &productType);
    static QString objectDescription(const QObject *object);
    // A pause that grows with each try in a row that failed: firstMs after none, twice as long
    // after each further one, never more than mostMs.
    static int doubledWaitMs(int firstMs, int mostMs, int failedInARow);

    Q_INVOKABLE static void sendCommand(const QString &command, const QStringList &arguments);
    Q_INVOKABLE static QString toLocalFile(const QUrl &url);
    Q_INVOKABLE static QString applicationDirPath();
    static void copyToClipboard(const QString &text);
};

QVariantMap mergeVariantMaps(QVariantMap &target, const QVariantMap &source);
