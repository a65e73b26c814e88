/*
 * Carries a uuid through a keyed archive as raw bytes. The setter signals real changes only;
 * decode leaves the member alone and hands back a new QUuid.
 */
#include "CodingUuid.h"

#include "ApplicationLogging.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

CodingUuid::CodingUuid(QObject *parent)
    : QObject(parent)
{
}

CodingUuid::CodingUuid()
    : CodingUuid(nullptr)
{
}

void CodingUuid::setUuid(const QUuid &uuid)
{
    if (uuid == m_uuid)
        return;
    m_uuid = uuid;
    Q_EMIT uuidChanged();
}

QString CodingUuid::className() const
{
    return QLatin1String(archiveClassName);
}

void CodingUuid::encode(KeyedArchiver &archiver)
{
    // A null uuid is written as sixteen zero bytes, so it passes the length test in decode and
    // comes back null without a warning.
    archiver.encodeBytes(m_uuid.toRfc4122(), QLatin1String(bytesKey));
}

void *CodingUuid::decode(KeyedUnarchiver &unarchiver)
{
    const QString key = QLatin1String(bytesKey);
    const QByteArray bytes = unarchiver.decodeBytes(key);
    if (bytes.size() != 16) {
        // A value of another kind was reported by the unarchiver already.
        if (unarchiver.currentMap().value(key).userType() == QMetaType::QByteArray)
            OCLOG_WARN("Unarchiving: {} bytes under key {} where a uuid has 16", bytes.size(), key);
        return new QUuid;
    }
    return new QUuid(QUuid::fromRfc4122(bytes));
}
