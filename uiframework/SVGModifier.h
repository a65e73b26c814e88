#pragma once

#include <QByteArray>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// Recolours an SVG icon for QML: the CSS rules of the file's style element are rewritten from two
// maps of class name -> {CSS property -> value} (baseStyle first, then style), and the result is
// published as "image://modifiedSVG/<id>" for an Image to show. Every change of the source or of
// a map files the modifier under a fresh id, so an Image never shows a stale cached rendering.
class SVGModifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl imagePath READ imagePath NOTIFY imagePathChanged)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QVariantMap style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(QVariantMap baseStyle READ baseStyle WRITE setBaseStyle NOTIFY baseStyleChanged)

public:
    // Icons are a few KiB. Every request parses and renders the file on the GUI thread, and a
    // file of this size packed with elements already takes a second or two.
    static constexpr qint64 maximumFileSize = 1024 * 1024;
    // The XML document and the renderer recurse into nested elements: a few hundred thousand
    // levels, a megabyte of "<g>", would overflow the stack.
    static constexpr int maximumNesting = 256;
    // A view box or a requested size beyond this would ask for gigabytes of pixmap.
    static constexpr int maximumPixmapSide = 8192;

    explicit SVGModifier(QObject *parent = nullptr);
    ~SVGModifier() override;

    QUrl imagePath() const { return m_imagePath; }
    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QVariantMap style() const { return m_style; }
    void setStyle(const QVariantMap &style);
    QVariantMap baseStyle() const { return m_baseStyle; }
    void setBaseStyle(const QVariantMap &style);

    // The id the modifier is filed under in the image provider.
    QString id() const { return m_id; }

    // Reads, restyles and renders the source, scaled to fit requestedSize (a side of 0 or less
    // follows the other side, or the picture's own size). pictureSize receives the view box size.
    // A null pixmap, with a warning in the log, when the file cannot be read or rendered.
    QPixmap renderPixmap(const QSize &requestedSize, QSize *pictureSize);

    // The SVG text with its root's first style element restyled by baseStyle, then style; a
    // document without one comes back unchanged (re-serialised). Empty, with the reason in
    // error, when the text is not well-formed XML or nests deeper than maximumNesting.
    static QByteArray restyledSvg(const QByteArray &svg, const QVariantMap &baseStyle, const QVariantMap &style,
                                  QString *error);

    // Every class of the map, then every property of the class, in ascending order.
    static QString applyStyleMap(const QString &css, const QVariantMap &map);

    // Sets one declaration in the rule whose selector is exactly ".className" (alone or in a
    // selector list). Of several such rules the last one that declares the property is edited;
    // when none does, the property is added to the last of them. Text without such a rule, and
    // names or values that would change the structure of the CSS, leave it as it is.
    static QString setCssProperty(const QString &css, const QString &className, const QString &property,
                                  const QString &value);

Q_SIGNALS:
    void imagePathChanged(QUrl value);
    void sourceChanged(QUrl value);
    void styleChanged(QVariantMap value);
    void baseStyleChanged(QVariantMap value);

public Q_SLOTS:
    void imageDidUpdate();

private:
    QUrl m_imagePath;
    QUrl m_source;
    QVariantMap m_style;
    QVariantMap m_baseStyle;
    QString m_id;
    QPixmap m_pixmap;
};
