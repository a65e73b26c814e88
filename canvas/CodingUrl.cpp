/*
 * Carries a URL through a keyed archive as one string. The setter signals real changes only, and
 * decode hands back a QUrl of its own without touching the member.
 */
#include "CodingUrl.h"

#include "ApplicationLogging.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

CodingUrl::CodingUrl(QObject *parent)
    : QObject(parent)
{
}

CodingUrl::CodingUrl()
    : CodingUrl(nullptr)
{
}

void CodingUrl::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
}

QString CodingUrl::className() const
{
    return QLatin1String(archiveClassName);
}

void CodingUrl::encode(KeyedArchiver &archiver)
{
    archiver.encodeString(m_url.toString(), QLatin1String(relativeKey));
}

void *CodingUrl::decode(KeyedUnarchiver &unarchiver)
{
    const QString text = unarchiver.decodeString(QLatin1String(relativeKey));
    auto *url = new QUrl(text, QUrl::TolerantMode);
    // An empty QUrl is invalid as well, so the text is tested too and an archived empty URL gives
    // no warning.
    if (!url->isValid() && !text.isEmpty())
        OCLOG_WARN("Unarchiving: the URL under key {} does not parse: {}", relativeKey, url->errorString().left(160));
    return url;
}
