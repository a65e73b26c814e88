#include "SVGModifier.h"

#include "ApplicationLogging.h"
#include "ModifiedSVGImageProvider.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSizeF>
#include <QSvgRenderer>
#include <QUuid>
#include <QVector>
#include <QXmlStreamReader>

namespace {

// The style sheet is read by scanning it forward, never by patterns that backtrack, so any text,
// however broken, costs time in proportion to its length. As for the renderer, an unterminated
// comment or string runs to the end of the text, and so does a block that is never closed.

// Where one rule sits in the CSS text: its selector list, and the text between its braces.
struct CssRule
{
    int selectorStart;
    int selectorEnd;
    int bodyStart;
    int bodyEnd;
};

// Where one declaration of a rule sits: its name before the colon, its value after it (without
// the blanks around it).
struct CssDeclaration
{
    QString name;
    int valueStart;
    int valueEnd;
};

bool commentStartsAt(const QString &css, int position)
{
    return position + 1 < css.size() && css.at(position) == QLatin1Char('/') && css.at(position + 1) == QLatin1Char('*');
}

int afterComment(const QString &css, int position)
{
    const int end = css.indexOf(QLatin1String("*/"), position + 2);
    return end < 0 ? css.size() : end + 2;
}

int afterString(const QString &css, int position)
{
    const QChar quote = css.at(position);
    int i = position + 1;
    while (i < css.size()) {
        if (css.at(i) == QLatin1Char('\\'))
            i += 2;
        else if (css.at(i) == quote)
            return i + 1;
        else
            ++i;
    }
    return css.size();
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The closing brace that matches the block opened just before position, or -1.
int blockEnd(const QString &css, int position)
{
    int depth = 0;
    int i = position;
    while (i < css.size()) {
        const QChar c = css.at(i);
        if (commentStartsAt(css, i)) {
            i = afterComment(css, i);
            continue;
        }
        if (isQuote(c)) {
            i = afterString(css, i);
            continue;
        }
        if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}')) {
            if (depth == 0)
                return i;
            --depth;
        }
        ++i;
    }
    return -1;
}

// The style rules of the sheet, in order. At-rules (@media, @font-face, ...) are stepped over as a
// whole; a block that is never closed ends the sheet, as it would for the renderer.
QVector<CssRule> cssRules(const QString &css)
{
    QVector<CssRule> rules;
    int preludeStart = 0;
    int i = 0;
    while (i < css.size()) {
        const QChar c = css.at(i);
        if (commentStartsAt(css, i)) {
            i = afterComment(css, i);
            continue;
        }
        if (isQuote(c)) {
            i = afterString(css, i);
            continue;
        }
        if (c == QLatin1Char(';') || c == QLatin1Char('}')) {
            // The end of an at-rule statement, or a stray brace: whatever came before is no selector.
            preludeStart = ++i;
            continue;
        }
        if (c != QLatin1Char('{')) {
            ++i;
            continue;
        }
        const int end = blockEnd(css, i + 1);
        if (end < 0)
            break;
        const bool atRule = css.midRef(preludeStart, i - preludeStart).trimmed().startsWith(QLatin1Char('@'));
        if (!atRule)
            rules.append({preludeStart, i, i + 1, end});
        i = end + 1;
        preludeStart = i;
    }
    return rules;
}

// The text with its comments blanked out, so that "/* icons */ .primary" reads as ".primary".
QString withoutComments(const QString &text)
{
    QString result;
    result.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        if (commentStartsAt(text, i)) {
            i = afterComment(text, i);
            result.append(QLatin1Char(' '));
        } else if (isQuote(text.at(i))) {
            const int end = afterString(text, i);
            result.append(text.midRef(i, end - i));
            i = end;
        } else {
            result.append(text.at(i++));
        }
    }
    return result;
}

QVector<CssDeclaration> cssDeclarations(const QString &css, const CssRule &rule)
{
    QVector<CssDeclaration> declarations;
    int start = rule.bodyStart;
    int colon = -1;
    int depth = 0;
    int i = rule.bodyStart;
    const auto finish = [&](int end) {
        if (colon >= 0) {
            int valueStart = colon + 1;
            while (valueStart < end && css.at(valueStart).isSpace())
                ++valueStart;
            int valueEnd = end;
            while (valueEnd > valueStart && css.at(valueEnd - 1).isSpace())
                --valueEnd;
            declarations.append({withoutComments(css.mid(start, colon - start)).trimmed(), valueStart, valueEnd});
        }
        start = end + 1;
        colon = -1;
    };
    while (i < rule.bodyEnd) {
        const QChar c = css.at(i);
        if (commentStartsAt(css, i)) {
            i = afterComment(css, i);
            continue;
        }
        if (isQuote(c)) {
            i = afterString(css, i);
            continue;
        }
        if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}'))
            --depth;
        else if (depth == 0 && c == QLatin1Char(':') && colon < 0)
            colon = i;
        else if (depth == 0 && c == QLatin1Char(';'))
            finish(i);
        ++i;
    }
    finish(rule.bodyEnd);
    return declarations;
}

// Blanks and commas separate selectors: a "class" holding them would match a combination of
// selectors, never one class.
bool isClassName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c.isSpace() || c == QLatin1Char(','))
            return false;
    }
    return true;
}

bool isPropertyName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
            return false;
    }
    return true;
}

// A value must stay inside its declaration: no ";" or braces that would end it or its rule, no
// backslash that would escape what follows, and no string or comment left open.
bool isInertValue(const QString &value)
{
    // Refused anywhere, strings included: inside a string it escapes the closing quote.
    if (value.contains(QLatin1Char('\\')))
        return false;
    int i = 0;
    while (i < value.size()) {
        const QChar c = value.at(i);
        if (c == QLatin1Char(';') || c == QLatin1Char('{') || c == QLatin1Char('}'))
            return false;
        if (commentStartsAt(value, i)) {
            if (value.indexOf(QLatin1String("*/"), i + 2) < 0)
                return false;
            i = afterComment(value, i);
        } else if (isQuote(c)) {
            if (value.indexOf(c, i + 1) < 0)
                return false;
            i = afterString(value, i);
        } else {
            ++i;
        }
    }
    return true;
}

QString localPath(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty())
        return url.path();
    return QString();
}

// The view box size scaled to the request: to fit inside it when both sides are given, to the
// one side given otherwise (the other follows the aspect ratio), else unchanged.
QSizeF scaledSize(const QSize &pictureSize, const QSize &requested)
{
    if (pictureSize.isEmpty())
        return pictureSize;
    const bool width = requested.width() > 0;
    const bool height = requested.height() > 0;
    if (width && height)
        return QSizeF(pictureSize).scaled(QSizeF(requested), Qt::KeepAspectRatio);
    if (width)
        return QSizeF(requested.width(), qreal(pictureSize.height()) * requested.width() / pictureSize.width());
    if (height)
        return QSizeF(qreal(pictureSize.width()) * requested.height() / pictureSize.height(), requested.height());
    return pictureSize;
}

}

SVGModifier::SVGModifier(QObject *parent)
    : QObject(parent)
{
    connect(this, &SVGModifier::sourceChanged, this, &SVGModifier::imageDidUpdate);
    connect(this, &SVGModifier::styleChanged, this, &SVGModifier::imageDidUpdate);
    connect(this, &SVGModifier::baseStyleChanged, this, &SVGModifier::imageDidUpdate);
    imageDidUpdate();
}

SVGModifier::~SVGModifier()
{
    ModifiedSVGImageProvider::instance()->unregisterModifier(this);
}

void SVGModifier::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged(m_source);
}

void SVGModifier::setStyle(const QVariantMap &style)
{
    if (m_style == style)
        return;
    m_style = style;
    Q_EMIT styleChanged(m_style);
}

void SVGModifier::setBaseStyle(const QVariantMap &style)
{
    if (m_baseStyle == style)
        return;
    m_baseStyle = style;
    Q_EMIT baseStyleChanged(m_baseStyle);
}

void SVGModifier::imageDidUpdate()
{
    ModifiedSVGImageProvider *provider = ModifiedSVGImageProvider::instance();
    provider->unregisterModifier(this);
    m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    provider->registerModifier(this);
    if (m_source.isEmpty())
        return;
    m_imagePath = QUrl(QStringLiteral("image://modifiedSVG/") + m_id);
    Q_EMIT imagePathChanged(m_imagePath);
}

QPixmap SVGModifier::renderPixmap(const QSize &requestedSize, QSize *pictureSize)
{
    if (m_source.isEmpty())
        return QPixmap();

    // At most one byte more than allowed is read: enough to tell a file at the limit from a
    // longer one, also where the size is not known beforehand (a pipe, a device).
    const QString path = localPath(m_source);
    QFile file(path);
    QByteArray svg;
    bool tooLarge = false;
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        tooLarge = file.size() > maximumFileSize;
        if (!tooLarge) {
            svg = file.read(maximumFileSize + 1);
            tooLarge = svg.size() > maximumFileSize;
        }
    }
    if (tooLarge) {
        OCLOG_WARN("SVG file too large: {} (more than {} bytes)", m_source, maximumFileSize);
        return QPixmap();
    }
    if (svg.isEmpty()) {
        OCLOG_WARN("Could not load SVG file: {}", m_source);
        return QPixmap();
    }

    QString error;
    const QByteArray restyled = restyledSvg(svg, m_baseStyle, m_style, &error);
    if (restyled.isEmpty()) {
        OCLOG_WARN("Could not parse SVG file: {}: {}", m_source, error);
        return QPixmap();
    }

    QSvgRenderer renderer(restyled);
    const QSize viewBoxSize = renderer.viewBox().size();
    if (pictureSize)
        *pictureSize = viewBoxSize;
    const QSizeF size = scaledSize(viewBoxSize, requestedSize);
    if (size.width() > maximumPixmapSide || size.height() > maximumPixmapSide) {
        OCLOG_WARN("SVG file too large to render: {} ({} x {} pixels, at most {} on a side)", m_source,
                   size.width(), size.height(), maximumPixmapSide);
        return QPixmap();
    }

    m_pixmap = QPixmap(size.toSize());
    if (m_pixmap.isNull()) {
        OCLOG_WARN("Could not render SVG file: {}", m_source);
        return m_pixmap;
    }
    m_pixmap.fill(Qt::transparent);
    QPainter painter(&m_pixmap);
    renderer.render(&painter);
    painter.end();
    return m_pixmap;
}

QByteArray SVGModifier::restyledSvg(const QByteArray &svg, const QVariantMap &baseStyle, const QVariantMap &style,
                                    QString *error)
{
    // The stream reader keeps no tree and does not recurse, so it can measure the nesting of any
    // text before the document is built. The renderer reads with it as well: what it rejects
    // could not be shown anyway.
    QXmlStreamReader reader(svg);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::StartElement && ++depth > maximumNesting) {
            if (error)
                *error = QStringLiteral("elements nested more than %1 deep (line %2)")
                             .arg(maximumNesting)
                             .arg(reader.lineNumber());
            return QByteArray();
        }
    }
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)")
                         .arg(reader.errorString())
                         .arg(reader.lineNumber())
                         .arg(reader.columnNumber());
        return QByteArray();
    }

    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(svg, &message, &line, &column)) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
        return QByteArray();
    }

    QDomElement styleElement = document.documentElement().firstChildElement(QStringLiteral("style"));
    if (!styleElement.isNull()) {
        const QString css = applyStyleMap(applyStyleMap(styleElement.text(), baseStyle), style);
        // The element itself stays, with its attributes; only its text is new.
        while (!styleElement.firstChild().isNull())
            styleElement.removeChild(styleElement.firstChild());
        styleElement.appendChild(document.createTextNode(css));
    }
    // No indentation: it adds text between elements (which a <text> would show), and with it the
    // output grows with the nesting depth times the number of elements.
    return document.toByteArray(-1);
}

QString SVGModifier::applyStyleMap(const QString &css, const QVariantMap &map)
{
    QString result = css;
    for (auto rule = map.cbegin(); rule != map.cend(); ++rule) {
        const QVariantMap properties = rule.value().toMap();
        for (auto property = properties.cbegin(); property != properties.cend(); ++property)
            result = setCssProperty(result, rule.key(), property.key(), property.value().toString());
    }
    return result;
}

QString SVGModifier::setCssProperty(const QString &css, const QString &className, const QString &property,
                                    const QString &value)
{
    const QString text = value.trimmed();
    if (!isClassName(className) || !isPropertyName(property) || !isInertValue(text)) {
        OCLOG_WARN("Ignoring the CSS property {}:{} for the class \"{}\"", property, value, className);
        return css;
    }

    // The exact selector: ".st1" alone or in a list, never ".st10", ".st1.b" or "g .st1". The name
    // is escaped: a class may be called anything, "a+b" included.
    const QRegularExpression selector(QStringLiteral("(?:^|,)\\s*\\.") + QRegularExpression::escape(className)
                                      + QStringLiteral("\\s*(?:,|$)"));
    QVector<CssRule> rules;
    for (const CssRule &rule : cssRules(css)) {
        if (selector.match(withoutComments(css.mid(rule.selectorStart, rule.selectorEnd - rule.selectorStart)))
                .hasMatch())
            rules.append(rule);
    }
    if (rules.isEmpty())
        return css;

    // Of rules with the same selector the last declaration wins, so that is the one to change.
    for (auto rule = rules.crbegin(); rule != rules.crend(); ++rule) {
        const QVector<CssDeclaration> declarations = cssDeclarations(css, *rule);
        for (auto declaration = declarations.crbegin(); declaration != declarations.crend(); ++declaration) {
            if (declaration->name.compare(property, Qt::CaseInsensitive) == 0)
                return css.left(declaration->valueStart) + text + css.mid(declaration->valueEnd);
        }
    }

    const CssRule &last = rules.constLast();
    int end = last.bodyEnd;
    while (end > last.bodyStart && css.at(end - 1).isSpace())
        --end;
    // The last declaration of a rule needs no ";", but one after it does.
    const bool separate = end > last.bodyStart && css.at(end - 1) != QLatin1Char(';');
    return css.left(end) + (separate ? QStringLiteral(";") : QString()) + property + QLatin1Char(':') + text
        + QLatin1Char(';') + css.mid(end);
}
