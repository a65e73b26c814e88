#pragma once

#include "KeyedCodingObject.h"

#include <QColor>
#include <QObject>

// A colour in a keyed archive: archive class "ZKColor", the colour as text under "scolor". An
// opaque colour is written "#rrggbb"; a translucent one "#aarrggbb", so that its alpha survives;
// an invalid one as empty text. decode returns a new QColor (invalid when the archive holds no
// colour).
class CodingColor : public QObject, public KeyedCodingObject
{
    Q_OBJECT
    Q_INTERFACES(KeyedCodingObject)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    Q_INVOKABLE explicit CodingColor(QObject *parent);
    Q_INVOKABLE CodingColor();

    static constexpr char archiveClassName[] = "ZKColor";
    static constexpr char colorKey[] = "scolor";

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QString className() const override;
    void encode(KeyedArchiver &archiver) override;
    void *decode(KeyedUnarchiver &unarchiver) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color;
};
