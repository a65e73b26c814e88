#include "CodingColor.h"

#include "ApplicationLogging.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

CodingColor::CodingColor(QObject *parent)
    : QObject(parent)
{
}

CodingColor::CodingColor()
    : CodingColor(nullptr)
{
}

void CodingColor::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
}

QString CodingColor::className() const
{
    return QLatin1String(archiveClassName);
}

void CodingColor::encode(KeyedArchiver &archiver)
{
    QString text;
    if (m_color.isValid())
        text = m_color.name(m_color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    archiver.encodeString(text, QLatin1String(colorKey));
}

void *CodingColor::decode(KeyedUnarchiver &unarchiver)
{
    const QString text = unarchiver.decodeString(QLatin1String(colorKey));
    if (text.isEmpty())
        return new QColor;
    // Asked first: the QColor constructor would complain about an unknown name in a line of its
    // own, without saying where the name came from.
    if (!QColor::isValidColor(text)) {
        OCLOG_WARN("Unarchiving: \"{}\" under key {} is no colour", text.left(64), colorKey);
        return new QColor;
    }
    return new QColor(text);
}
