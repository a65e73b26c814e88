/*
 * Checks how class rules in an SVG's style sheet are edited, first on bare CSS text, then on whole
 * SVG documents, and last on the pixmaps rendered from them. The CSS tests compare complete
 * sheets, so an edit that touches too much fails as surely as one that misses its rule. Property
 * changes are checked through signals, the id and the image path, and rendering through sizes,
 * pixel colours and logged warnings. The tests share one captured log, emptied before each run of
 * a test, and one temporary directory for the SVG files they write.
 */
#include "CapturedLog.h"
#include "SVGModifier.h"
#include "TestEnvironment.h"

#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// The tests rely on this picture's natural size of 200 by 100 and on its two classes, st1 and
// st10, where one name is the beginning of the other.
const QUrl iconUrl(QStringLiteral("qrc:/svgmodifier/icon.svg"));

// Builds the nested map the modifier takes: class name without its dot, then property name, then
// value. For example, st1 with fill red becomes {st1: {fill: red}}.
QVariantMap styleMap(const QString &className, const QVariantMap &properties)
{
    return {{className, properties}};
}

// Reads the text of the first style element directly below the root. Input that does not parse
// gives a marker instead of an empty string, so a failed comparison shows the cause; a document
// without such an element gives an empty string.
QString styleText(const QByteArray &svg)
{
    QDomDocument document;
    if (!document.setContent(svg))
        return QStringLiteral("<not XML>");
    return document.documentElement().firstChildElement(QStringLiteral("style")).text();
}

// The CSS is pasted in unescaped, so it must not contain a less-than sign or an ampersand. The
// rectangle fills the whole 20 by 10 view box, so any pixel shows the fill of class a.
QByteArray svgWithStyle(const QByteArray &css)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\"><style>" + css
        + "</style><rect class=\"a\" width=\"20\" height=\"10\"/></svg>";
}

}

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestSVGModifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first init(), which already uses m_log. If the temporary directory could not
    // be created, the failure here stops the run before any test function.
    void initTestCase()
    {
        m_log = CapturedLog::attach();
        QVERIFY(m_files.isValid());
    }

    // Called before each test function and each data row, so tests that count log lines see just
    // their own.
    void init() { m_log->clear(); }

    void setCssProperty_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<QVariantMap>("style");
        QTest::addColumn<QString>("expected");

        // Most rows already declare fill and not stroke, so the red map exercises replacing a
        // value and the stroke map exercises adding a declaration.
        const QVariantMap red{{QStringLiteral("fill"), QStringLiteral("#ff0000")}};
        const QVariantMap stroke{{QStringLiteral("stroke"), QStringLiteral("#000000")}};

        QTest::newRow("value replaced") << ".primary{fill:#06A5D5;}" << styleMap("primary", red)
                                        << ".primary{fill:#ff0000;}";
        QTest::newRow("property added") << ".primary{fill:#06A5D5;}" << styleMap("primary", stroke)
                                        << ".primary{fill:#06A5D5;stroke:#000000;}";
        // st1 is the beginning of st10, so a plain text search for the class would also hit the
        // longer one. Both orders are tried, as a search could go wrong in one of them alone.
        QTest::newRow("prefix class before the longer one")
            << ".st1{fill:#111;}\n.st10{fill:#222;}" << styleMap("st1", red) << ".st1{fill:#ff0000;}\n.st10{fill:#222;}";
        QTest::newRow("prefix class after the longer one")
            << ".st10{fill:#222;}\n.st1{fill:#111;}" << styleMap("st1", red) << ".st10{fill:#222;}\n.st1{fill:#ff0000;}";
        // A class without a rule of its own leaves the sheet as it is; no new rule is created for
        // it.
        QTest::newRow("prefix class only as the longer one")
            << ".st10{fill:#222;}" << styleMap("st1", stroke) << ".st10{fill:#222;}";
        // Compound, descendant and element-qualified selectors match fewer elements than the bare
        // class does, so their rules are left alone.
        QTest::newRow("class only within other selectors")
            << ".st1.b{fill:#1;} g .st1{fill:#2;} path.st1{fill:#3;}" << styleMap("st1", red)
            << ".st1.b{fill:#1;} g .st1{fill:#2;} path.st1{fill:#3;}";
        // A bare .st1 in a comma-separated list does count. The rule is edited in place, so .a and
        // .b get the new fill as well.
        QTest::newRow("selector list") << ".a, .st1 ,.b{fill:#1;}" << styleMap("st1", red) << ".a, .st1 ,.b{fill:#ff0000;}";
        // Read as regular expressions, a+b would match aab, a.b would match axb, and a lone
        // bracket would be an invalid pattern.
        QTest::newRow("pattern characters in the class are literal")
            << ".aab{fill:#1;}.axb{fill:#2;}" << QVariantMap{{"a+b", red}, {"a.b", red}, {"(", red}}
            << ".aab{fill:#1;}.axb{fill:#2;}";
        // Placed after a dot, these names would spell the existing selectors .a b and .a,b
        // exactly, yet as class names they match nothing.
        QTest::newRow("blanks in the class are no descendant selector")
            << ".a b{fill:#1;}.a,b{fill:#2;}" << QVariantMap{{"a b", red}, {"a,b", red}} << ".a b{fill:#1;}.a,b{fill:#2;}";
        QTest::newRow("dashes and underscores") << ".icon-backing_1{fill:#1;}" << styleMap("icon-backing_1", red)
                                                << ".icon-backing_1{fill:#ff0000;}";
        // The old last declaration needs a semicolon before another can follow it. In the next row
        // the value is just replaced, so no semicolon is added.
        QTest::newRow("missing semicolon, property added")
            << ".st0{fill:#fff}" << styleMap("st0", stroke) << ".st0{fill:#fff;stroke:#000000;}";
        QTest::newRow("missing semicolon, value replaced")
            << ".st0{fill:#fff}" << styleMap("st0", red) << ".st0{fill:#ff0000}";
        // The new declaration goes directly after the last one, so the blank before the closing
        // brace stays where it was.
        QTest::newRow("missing semicolon before blanks")
            << ".st0{ fill:#fff }" << styleMap("st0", stroke) << ".st0{ fill:#fff;stroke:#000000; }";
        QTest::newRow("empty rule") << ".st0{}" << styleMap("st0", red) << ".st0{fill:#ff0000;}";
        QTest::newRow("blank rule") << ".st0{ }" << styleMap("st0", red) << ".st0{fill:#ff0000; }";
        QTest::newRow("id rule is not the class")
            << "#primary{fill:#111;}.primary{fill:#222;}" << styleMap("primary", red)
            << "#primary{fill:#111;}.primary{fill:#ff0000;}";
        QTest::newRow("id rule alone") << "#primary{fill:#111;}" << styleMap("primary", red) << "#primary{fill:#111;}";
        QTest::newRow("unknown class") << ".primary{fill:#111;}" << styleMap("secondary", red) << ".primary{fill:#111;}";
        QTest::newRow("empty style") << ".primary{fill:#111;}" << QVariantMap() << ".primary{fill:#111;}";
        QTest::newRow("empty class") << ".primary{fill:#111;}" << QVariantMap{{QString(), red}} << ".primary{fill:#111;}";
        // width is also the tail of stroke-width. The whole property name has to match, so
        // stroke-width keeps its 2 and width is added as a new declaration.
        QTest::newRow("property that ends another")
            << ".a{stroke-width:2;}" << styleMap("a", {{"width", "5"}}) << ".a{stroke-width:2;width:5;}";
        // Of several rules with equal selectors the later declaration takes effect in CSS, so that
        // is the one to edit.
        QTest::newRow("last rule of the class")
            << ".a{fill:#1;}\n.a{fill:#2;}" << styleMap("a", red) << ".a{fill:#1;}\n.a{fill:#ff0000;}";
        // A property that is already declared is replaced where it stands, even if a later rule of
        // the class exists. The last rule is used for properties declared in none of them, as the
        // next row shows.
        QTest::newRow("declared in an earlier rule only")
            << ".a{fill:#1;}\n.a{stroke:#2;}" << styleMap("a", red) << ".a{fill:#ff0000;}\n.a{stroke:#2;}";
        QTest::newRow("added to the last rule of the class")
            << ".a{fill:#1;}\n.a{fill:#2;}" << styleMap("a", stroke) << ".a{fill:#1;}\n.a{fill:#2;stroke:#000000;}";
        QTest::newRow("rule over several lines")
            << ".a {\n  fill: #111;\n  stroke: #222\n}\n" << styleMap("a", red) << ".a {\n  fill: #ff0000;\n  stroke: #222\n}\n";
        QTest::newRow("property names ignore case") << ".a{FILL:#1;}" << styleMap("a", red) << ".a{FILL:#ff0000;}";
        // A rule inside a comment, a comment between selector and brace, and a commented-out
        // declaration must all be skipped and kept as text.
        QTest::newRow("comments") << "/* .a{fill:#0;} */ .a /* icon */ {fill:#1; /* fill:#2; */}" << styleMap("a", red)
                                  << "/* .a{fill:#0;} */ .a /* icon */ {fill:#ff0000; /* fill:#2; */}";
        // The quoted semicolon and brace end neither the declaration nor the rule, so fill is
        // still found after them.
        QTest::newRow("strings") << ".a{font-family:\"x;}y\";fill:#1;}" << styleMap("a", red)
                                 << ".a{font-family:\"x;}y\";fill:#ff0000;}";
        // The rule within the media block applies under a condition, so it stays unchanged while
        // the top-level rule of the same class is edited.
        QTest::newRow("rules inside at-rules stay") << "@media print{.a{fill:#1;}}.a{fill:#2;}" << styleMap("a", red)
                                                     << "@media print{.a{fill:#1;}}.a{fill:#ff0000;}";
        // Without a closing brace there is no complete rule to edit, so the text comes back
        // unchanged.
        QTest::newRow("unterminated rule") << ".a{fill:#1;" << styleMap("a", red) << ".a{fill:#1;";
        // The number 1.0 is written as 1, without a decimal point.
        QTest::newRow("values become text") << ".a{fill:#1;}" << styleMap("a", {{"fill-opacity", 1.0}})
                                            << ".a{fill:#1;fill-opacity:1;}";
        // Written out as it is, this value would close .a and open a second .b rule. The property
        // is dropped as a whole rather than cut short.
        QTest::newRow("value that would end the rule")
            << ".a{fill:#1;}.b{fill:#2;}" << styleMap("a", {{"fill", "red;}.b{fill:blue"}}) << ".a{fill:#1;}.b{fill:#2;}";
        // The value is a quote, a backslash and another quote, then a comment. The escaped quote
        // does not end the string, so the string would run on into the rest of the sheet.
        QTest::newRow("escaped quote that leaves a string open")
            << ".a{fill:#1;}.b{fill:#2;}" << styleMap("a", {{"fill", "\"\\\" /* c */"}}) << ".a{fill:#1;}.b{fill:#2;}";
        QTest::newRow("property name that is no name")
            << ".a{fill:#1;}" << styleMap("a", {{"fill:red;x", "blue"}}) << ".a{fill:#1;}";
        // Class a is applied first and sets fill to #ff0000; then b sets it to #3 and adds stroke.
        // In the opposite order the shared rule would end with the red fill.
        QTest::newRow("classes and properties in ascending order")
            << ".a,.b{fill:#1;}" << QVariantMap{{"b", QVariantMap{{"stroke", "#2"}, {"fill", "#3"}}}, {"a", red}}
            << ".a,.b{fill:#3;stroke:#2;}";
    }

    void setCssProperty()
    {
        QFETCH(QString, css);
        QFETCH(QVariantMap, style);
        QFETCH(QString, expected);
        // The full text is compared, so blanks, comments and neighbouring rules must come through
        // character for character.
        QCOMPARE(SVGModifier::applyStyleMap(css, style), expected);
        // Applying the same map again changes nothing more.
        QCOMPARE(SVGModifier::applyStyleMap(expected, style), expected);
    }

    // A refused value is not silent: the sheet is returned unchanged and a warning names the
    // property and the value.
    void refusedPropertiesAreLogged()
    {
        QCOMPARE(SVGModifier::setCssProperty(".a{fill:#1;}", "a", "fill", "red}"), QStringLiteral(".a{fill:#1;}"));
        QVERIFY2(m_log->contains(QStringLiteral("warning: Ignoring the CSS property fill:red}")),
                 qPrintable(m_log->lines().join('\n')));
    }

    // A large sheet is edited in one pass over its text: where a class is missing, too.
    void largeSheet()
    {
        QString css;
        for (int i = 0; i < 20000; ++i)
            css += QStringLiteral(".c%1{fill:#%2;}\n").arg(i).arg(i % 1000, 3, 10, QLatin1Char('0'));
        // The wanted class is the last of 20000. Its old colour is #999, since 19999 % 1000 is
        // 999, and #abc is equally long, so the size must stay the same.
        const QString edited = SVGModifier::setCssProperty(css, "c19999", "fill", "#abc");
        QVERIFY(edited.endsWith(QStringLiteral(".c19999{fill:#abc;}\n")));
        QCOMPARE(edited.size(), css.size());
        // The appended rule never closes, so nothing is edited. Its opening text has 11 characters
        // and its value 100000, which gives the 100011.
        QCOMPARE(SVGModifier::setCssProperty(css + QStringLiteral(".open{fill:") + QString(100000, 'x'), "open", "fill",
                                             "#abc")
                     .size(),
                 css.size() + 100011);
    }

    void restyledDocument()
    {
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\">"
                               "<style type=\"text/css\" id=\"sheet\"><![CDATA[.primary{fill:#06A5D5;} g > .a{}]]></style>"
                               "<rect class=\"primary\" width=\"20\" height=\"10\"/></svg>";
        QString error;
        // fill is in both maps and the value from the later argument wins. stroke is in the first
        // map alone and still reaches the sheet.
        const QByteArray restyled =
            SVGModifier::restyledSvg(svg, styleMap("primary", {{"fill", "#111111"}, {"stroke", "#333333"}}),
                                     styleMap("primary", {{"fill", "#222222"}}), &error);
        QVERIFY2(!restyled.isEmpty(), qPrintable(error));
        QCOMPARE(styleText(restyled), QStringLiteral(".primary{fill:#222222;stroke:#333333;} g > .a{}"));
        QDomDocument document;
        QVERIFY(document.setContent(restyled));
        const QDomElement style = document.documentElement().firstChildElement(QStringLiteral("style"));
        QCOMPARE(style.attribute(QStringLiteral("id")), QStringLiteral("sheet"));
        // The new text has to take the place of the old content, not stand beside it, while the
        // element's own attributes survive.
        QCOMPARE(style.childNodes().size(), 1);
        QVERIFY(style.firstChild().isText());

        // Without a style element of the root there is nothing to edit.
        const QByteArray nested = "<svg xmlns=\"http://www.w3.org/2000/svg\"><defs><style>.a{fill:#1;}</style></defs></svg>";
        const QByteArray unchanged = SVGModifier::restyledSvg(nested, {}, styleMap("a", {{"fill", "#2"}}), &error);
        QVERIFY(unchanged.contains(".a{fill:#1;}"));
        QVERIFY(!unchanged.contains("#2"));
    }

    void restyledDocumentFailures_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QString>("error");

        // Six bytes is the length of the closing svg tag, so everything but the end of the root
        // element is intact.
        QTest::newRow("not closed") << svgWithStyle(".a{fill:#111111;}").chopped(6) << "line 1";
        QTest::newRow("not XML") << QByteArray("{\"svg\": true}") << "line 1";
        // The groups are never closed either, but the reported reason must be the depth.
        QTest::newRow("nested too deeply") << QByteArray("<svg>").append(QByteArray("<g>").repeated(100000)) << "nested";
        // Each entity consists of ten references to the one before: e0 yields 10 copies of a, e1
        // yields 100, and e7 would yield 100 million. The document is tiny, so a limit on file
        // size alone would not stop it.
        QByteArray laughs = "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
        QByteArray previous = "a";
        for (int i = 0; i < 8; ++i) {
            const QByteArray name = "e" + QByteArray::number(i);
            laughs += "<!ENTITY " + name + " \"" + ("&" + previous + ";").repeated(10) + "\">";
            previous = name;
        }
        QTest::newRow("entity expansion") << laughs + "]><svg><style>&" + previous + ";</style></svg>" << "line";
    }

    void restyledDocumentFailures()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QString, error);
        QString reason;
        // Failure is signalled by an empty result, with the reason passed out through the last
        // argument.
        QCOMPARE(SVGModifier::restyledSvg(svg, {}, styleMap("a", {{"fill", "#2"}}), &reason), QByteArray());
        QVERIFY2(reason.contains(error), qPrintable(reason));
    }

    void imagePathFollowsChanges()
    {
        SVGModifier modifier;
        QSignalSpy paths(&modifier, &SVGModifier::imagePathChanged);
        QSignalSpy styles(&modifier, &SVGModifier::styleChanged);
        QVERIFY(modifier.imagePath().isEmpty());
        QCOMPARE(modifier.id().size(), 36);

        // Without a source the id moves on, but there is no picture to point at.
        QString id = modifier.id();
        modifier.setStyle(styleMap("st1", {{"fill", "#ff0000"}}));
        QVERIFY(modifier.id() != id);
        QVERIFY(modifier.imagePath().isEmpty());
        QCOMPARE(paths.count(), 0);

        modifier.setSource(iconUrl);
        QCOMPARE(paths.count(), 1);
        QCOMPARE(modifier.imagePath(), QUrl(QStringLiteral("image://modifiedSVG/") + modifier.id()));
        QCOMPARE(paths.takeFirst().at(0).toUrl(), modifier.imagePath());

        // Succeeds if a change gives a new id and a new path and emits exactly one signal carrying
        // that path. The spy must be empty on entry; takeFirst() empties it again for the next
        // call, and is reached only when the count is 1.
        const auto changes = [&](const std::function<void()> &change) {
            const QString before = modifier.id();
            const QUrl beforePath = modifier.imagePath();
            change();
            return modifier.id() != before && modifier.imagePath() != beforePath && paths.count() == 1
                && paths.takeFirst().at(0).toUrl() == modifier.imagePath() && modifier.id().size() == 36;
        };
        QVERIFY(changes([&] { modifier.setStyle(styleMap("st1", {{"fill", "#00ff00"}})); }));
        QVERIFY(changes([&] { modifier.setBaseStyle(styleMap("st10", {{"fill", "#0000ff"}})); }));
        QVERIFY(changes([&] { modifier.setSource(QUrl(QStringLiteral("qrc:/svgmodifier/other.svg"))); }));

        // Writing what is already there is no change: no signal, the same id.
        id = modifier.id();
        // Drops what the earlier setStyle() calls recorded, so the count below covers just the
        // repeated writes.
        styles.clear();
        modifier.setStyle(styleMap("st1", {{"fill", "#00ff00"}}));
        modifier.setBaseStyle(styleMap("st10", {{"fill", "#0000ff"}}));
        modifier.setSource(QUrl(QStringLiteral("qrc:/svgmodifier/other.svg")));
        QCOMPARE(modifier.id(), id);
        QCOMPARE(paths.count(), 0);
        QCOMPARE(styles.count(), 0);
    }

    // The icon is twice as wide as high, and that ratio is kept throughout. A request is a box to
    // fit into: 100 by 100 gives 100 by 50. A zero side follows from the other, an invalid size
    // gives the natural one, and a larger box scales the picture up.
    void renderedSize_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("fit inside") << QSize(100, 100) << QSize(100, 50);
        QTest::newRow("width only") << QSize(100, 0) << QSize(100, 50);
        QTest::newRow("height only") << QSize(0, 100) << QSize(200, 100);
        QTest::newRow("none") << QSize() << QSize(200, 100);
        QTest::newRow("larger") << QSize(400, 400) << QSize(400, 200);
    }

    void renderedSize()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        SVGModifier modifier;
        modifier.setSource(iconUrl);
        QSize pictureSize;
        const QPixmap pixmap = modifier.renderPixmap(requested, &pictureSize);
        QCOMPARE(pixmap.size(), expected);
        // The reported picture size is the natural one, whatever size was requested.
        QCOMPARE(pictureSize, QSize(200, 100));
        QVERIFY2(m_log->lines().isEmpty(), qPrintable(m_log->lines().join('\n')));
    }

    // The icon's left half is class st1, its right half st10: restyling st1 must leave st10 alone.
    void renderedColours()
    {
        SVGModifier modifier;
        // Without a source there is nothing to draw and the pixmap is null.
        QVERIFY(modifier.renderPixmap(QSize(), nullptr).isNull());
        modifier.setSource(iconUrl);
        QImage image = modifier.renderPixmap(QSize(), nullptr).toImage();
        // x = 50 and x = 150 are the middles of the two halves of the 200 pixel wide picture, well
        // away from the blended edge between them.
        QCOMPARE(image.pixelColor(50, 50), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(150, 50), QColor(Qt::green));

        modifier.setBaseStyle(styleMap("st1", {{"fill", "#ffff00"}}));
        // Both maps set fill for st1. The red from the style has to win over the yellow from the
        // base style.
        modifier.setStyle(styleMap("st1", {{"fill", "#ff0000"}, {"fill-opacity", 1.0}}));
        image = modifier.renderPixmap(QSize(), nullptr).toImage();
        QCOMPARE(image.pixelColor(50, 50), QColor(Qt::red));
        QCOMPARE(image.pixelColor(150, 50), QColor(Qt::green));
    }

    void renderFailures_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QString>("line");

        // A null array means that no file is written, whereas the empty but non-null one in the
        // next row creates a file of zero bytes. Both must end in the same warning.
        QTest::newRow("missing") << QByteArray() << QSize() << "Could not load SVG file: ";
        QTest::newRow("empty") << QByteArray("") << QSize() << "Could not load SVG file: ";
        // The first 60 bytes hold just the root's start tag, so the file loads but does not parse.
        QTest::newRow("broken") << svgWithStyle(".a{fill:#111111;}").left(60) << QSize() << "Could not parse SVG file: ";
        // All groups are closed here, so the document is well-formed and its depth is the sole
        // reason to refuse it.
        QTest::newRow("nested too deeply") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\">")
                                                  .append(QByteArray("<g>").repeated(100000))
                                                  .append(QByteArray("</g>").repeated(100000))
                                                  .append("</svg>")
                                           << QSize() << "Could not parse SVG file: ";
        QByteArray oversized = svgWithStyle(".a{fill:#111111;}");
        // The comment alone is as long as the limit, so the whole file exceeds it. It sits between
        // two elements, which keeps the XML valid and leaves the size as the one thing wrong.
        oversized.insert(oversized.indexOf("<rect"), "<!--" + QByteArray(int(SVGModifier::maximumFileSize), 'x') + "-->");
        QTest::newRow("oversized") << oversized << QSize() << "SVG file too large: ";
        QTest::newRow("empty view box") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 0 0\"/>")
                                        << QSize() << "Could not render SVG file: ";
        QTest::newRow("huge view box")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100000 100000\"/>") << QSize()
            << "SVG file too large to render: ";
        // The view box is 20 by 10, so a width of 100000 implies a height of 50000. The file is
        // harmless at its natural size; the request makes it too large.
        QTest::newRow("huge request") << svgWithStyle(".a{fill:#111111;}") << QSize(100000, 0) << "SVG file too large to render: ";
    }

    void renderFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QSize, requested);
        QFETCH(QString, line);
        // The row name becomes the file name, so "empty view box" is written to
        // empty-view-box.svg. Row names must stay unique, or one row could read another's file.
        const QString path = m_files.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".svg");
        if (!content.isNull()) {
            // The file object ends with this block, which flushes and closes it before the
            // modifier reads the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), qint64(content.size()));
        }

        SVGModifier modifier;
        modifier.setSource(QUrl::fromLocalFile(path));
        QVERIFY(modifier.renderPixmap(requested, nullptr).isNull());
        const QStringList lines = m_log->lines();
        // Exactly one warning per failure: a later step must not report the same problem again.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("warning: ") + line + modifier.source().toString()),
                 qPrintable(lines.first()));
    }

    // The limit is the largest file still read, not the smallest one refused.
    void fileAtTheSizeLimit()
    {
        QByteArray content = svgWithStyle(".a{fill:#00ff00;}");
        // The 7 is the length of the comment's delimiters, four characters to open and three to
        // close, so that the file comes to exactly maximumFileSize bytes.
        const QByteArray padding = "<!--" + QByteArray(int(SVGModifier::maximumFileSize - content.size() - 7), 'x') + "-->";
        content.insert(content.indexOf("<rect"), padding);
        QCOMPARE(content.size(), int(SVGModifier::maximumFileSize));
        const QString path = m_files.filePath(QStringLiteral("at-the-limit.svg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The modifier reads the path while this object still exists, so buffered bytes have to be
        // on disk by now.
        file.close();

        SVGModifier modifier;
        modifier.setSource(QUrl::fromLocalFile(path));
        const QImage image = modifier.renderPixmap(QSize(), nullptr).toImage();
        QCOMPARE(image.size(), QSize(20, 10));
        QCOMPARE(image.pixelColor(10, 5), QColor(Qt::green));
    }

    // A web address as the source is answered like a file that cannot be loaded: a null pixmap and
    // the same warning.
    void unsupportedScheme()
    {
        SVGModifier modifier;
        modifier.setSource(QUrl(QStringLiteral("http://10.231.0.2/icon.svg")));
        QVERIFY(modifier.renderPixmap(QSize(), nullptr).isNull());
        QVERIFY(m_log->contains(QStringLiteral("warning: Could not load SVG file: http://10.231.0.2/icon.svg")));
    }

private:
    std::shared_ptr<CapturedLog> m_log;
    // Removes the directory and the SVG files in it when the test object is destroyed.
    QTemporaryDir m_files;
};

// QPixmap needs a QGuiApplication to exist, so a plain QCoreApplication would not do here.
ORBICASTER_TEST_MAIN(TestSVGModifier, QGuiApplication)
#include "tst_svgmodifier.moc"
