#include "TLCommon.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QSysInfo>

#include <algorithm>

namespace {

const QString keyAlphabet = QStringLiteral("abcdefghjklmnpqrstuvwxyz");

// One of the four numbers of a dotted IPv4 address: one to three decimal digits, at most 255.
bool isAddressByte(const QString &part)
{
    if (part.isEmpty() || part.size() > 3)
        return false;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return part.toInt() <= 255;
}

// Mixed into the device identifier; they must never change, or every hub sees a new device.
const char *const identifierPrefix = "q7n";
const char *const identifierSuffix = "Q7N";

QString networkAlias()
{
    return ApplicationSettingsManager::instance()->value(QStringLiteral("deviceNetworkAlias"), QString()).toString();
}

}

TLCommon::TLCommon(QObject *parent)
    : QObject(parent)
{
}

QString TLCommon::hostName()
{
    QString host = QHostInfo::localHostName();
    const int dot = host.indexOf(QLatin1Char('.'));
    if (dot > 0)
        host.truncate(dot);
    return host + networkAlias();
}

QString TLCommon::displayName()
{
    QString name = settingValue(QStringLiteral("displayName")).toString();
    if (name.isEmpty())
        name = hostName();
    return name + networkAlias();
}

QString TLCommon::macAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const bool considered = interface.type() == QNetworkInterface::Ethernet
                                || interface.humanReadableName().startsWith(QLatin1String("en"));
        if (considered && !interface.hardwareAddress().isEmpty())
            return interface.hardwareAddress();
    }
    return {};
}

QString TLCommon::ipAddress()
{
    const auto addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address != QHostAddress(QHostAddress::LocalHost))
            return address.toString();
    }
    return {};
}

QString TLCommon::ocIdentifier()
{
    const QString source = QString::fromLatin1(identifierPrefix) + macAddress() + QString::fromLatin1(identifierSuffix)
                           + hostName() + networkAlias();
    const QByteArray digest = QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString TLCommon::clientIdentifier()
{
    return ocIdentifier() + QStringLiteral("-oc");
}

bool TLCommon::isKey(QString text)
{
    text.remove(QLatin1Char('-'));
    if (text.size() != keyLength)
        return false;
    for (const QChar c : qAsConst(text)) {
        if (!keyAlphabet.contains(c.toLower()))
            return false;
    }
    return true;
}

QString TLCommon::keyToIPAddress(const QString &key)
{
    quint32 value = 0;
    for (const QChar c : key) {
        const int digit = int(keyAlphabet.indexOf(c.toLower()));
        if (digit < 0) {
            // Decoding it anyway would name some address nobody gave: a text that is no key
            // has no address.
            OCLOG_DEBUG("'{}' is not a hub key: '{}' is not in the key alphabet", key, QString(c));
            return {};
        }
        value = value * 24u + quint32(digit);
    }
    return QStringLiteral("%1.%2.%3.%4")
        .arg((value >> 24) & 0xff)
        .arg((value >> 16) & 0xff)
        .arg((value >> 8) & 0xff)
        .arg(value & 0xff);
}

QString TLCommon::normalizeConnectionInfo(QString text)
{
    text.remove(QLatin1Char('-'));
    text = text.toLower();
    if (isKey(text))
        return keyToIPAddress(text);
    return text;
}

bool TLCommon::isIPAddress(QString text)
{
    text.remove(QLatin1Char('-'));
    // Six characters are a key or nothing: no dotted address is that short.
    if (text.size() == keyLength)
        return isKey(text);
    return text.count(QLatin1Char('.')) == 3;
}

bool TLCommon::canNameHub(QString text)
{
    // A dotted text is an IPv4 address or nothing: four numbers of 0 to 255, as they are dialled
    // (dashes left out). Anything else with a dot (too few parts, letters, a host name, a number
    // out of range) could only be tried until the attempt times out.
    if (text.contains(QLatin1Char('.'))) {
        const QStringList parts = text.remove(QLatin1Char('-')).split(QLatin1Char('.'));
        return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), isAddressByte);
    }
    text.remove(QLatin1Char('-'));
    if (text.isEmpty())
        return false;
    for (const QChar c : qAsConst(text)) {
        if (!keyAlphabet.contains(c.toLower()))
            return false;
    }
    return true;
}

QString TLCommon::osPropertyType()
{
    return osPropertyTypeFor(QSysInfo::productType());
}

QString TLCommon::osPropertyTypeFor(const QString &productType)
{
    if (productType.startsWith(QLatin1String("win")))
        return QStringLiteral("windows");
    if (productType == QLatin1String("osx") || productType == QLatin1String("darwin"))
        return QStringLiteral("macos");
    if (productType == QLatin1String("debian") || productType == QLatin1String("unknown"))
        return QStringLiteral("linux");
    return productType;
}

int TLCommon::doubledWaitMs(int firstMs, int mostMs, int failedInARow)
{
    // Past 16 doublings every first wait in use is far beyond its most.
    const int shift = qBound(0, failedInARow, 16);
    return int(qMin<qint64>(qint64(firstMs) << shift, mostMs));
}

QString TLCommon::objectDescription(const QObject *object)
{
    if (!object)
        return QStringLiteral("nullptr");
    return QStringLiteral("%1<0x%2>")
        .arg(QString::fromLatin1(object->metaObject()->className()))
        .arg(quintptr(object), 16, 16, QLatin1Char('0'));
}

void TLCommon::sendCommand(const QString &command, const QStringList &arguments)
{
    // Unowned on purpose: destroying the process object would kill the program it started.
    auto *process = new QProcess;
    OCLOG_TRACE("Process: {} {}", command, arguments);
    QObject::connect(process, &QProcess::errorOccurred, [command](QProcess::ProcessError error) {
        OCLOG_WARN("Process: {} failed ({})", command, int(error));
    });
    process->start(command, arguments, QIODevice::ReadWrite);
}

QString TLCommon::toLocalFile(const QUrl &url)
{
    return url.toLocalFile();
}

QString TLCommon::applicationDirPath()
{
    return QCoreApplication::applicationDirPath();
}

void TLCommon::copyToClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QVariantMap mergeVariantMaps(QVariantMap &target, const QVariantMap &source)
{
    for (auto it = source.constBegin(); it != source.constEnd(); ++it)
        target.insert(it.key(), it.value());
    return target;
}
