// The icons' style editing: a QML style map rewrites the CSS of an SVG file's style element. The
// files ship with the program, but a theme or a screen may point the modifier at any file, and the
// class names, properties and values come from QML. The first byte picks what the rest is:
//
//  even: a style sheet, then up to eight edits (class, property, value), all NUL-separated;
//  odd:  up to three edits for the base style and three for the style, then an SVG document.
//
// Beyond not crashing or hanging: an edit lands in one declaration and stays there, so doing it
// again changes nothing, and overwriting it and putting it back restores the text.

#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "SVGModifier.h"

#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

namespace {

QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

struct Edit
{
    QString className;
    QString property;
    QString value;
};

Edit readEdit(FuzzInput &input)
{
    Edit edit;
    edit.className = text(input.until('\0'));
    edit.property = text(input.until('\0'));
    edit.value = text(input.until('\0'));
    return edit;
}

void editSheet(FuzzInput &input)
{
    QString css = text(input.until('\0'));
    for (int i = 0; i < 8 && !input.atEnd(); ++i) {
        const Edit edit = readEdit(input);
        const QString edited = SVGModifier::setCssProperty(css, edit.className, edit.property, edit.value);
        FUZZ_EXPECT(SVGModifier::setCssProperty(edited, edit.className, edit.property, edit.value) == edited);
        if (edited != css) {
            FUZZ_EXPECT(edited.contains(edit.value.trimmed()));
            FUZZ_EXPECT(css.contains(QLatin1Char('.') + edit.className));
            const QString other = SVGModifier::setCssProperty(edited, edit.className, edit.property,
                                                              QStringLiteral("#0a0b0c"));
            FUZZ_EXPECT(other.contains(QLatin1String("#0a0b0c")));
            FUZZ_EXPECT(SVGModifier::setCssProperty(other, edit.className, edit.property, edit.value) == edited);
        }
        css = edited;
    }
}

void restyleDocument(FuzzInput &input)
{
    QVariantMap maps[2];
    for (QVariantMap &map : maps) {
        for (int i = 0; i < 3; ++i) {
            const Edit edit = readEdit(input);
            QVariantMap properties = map.value(edit.className).toMap();
            properties.insert(edit.property, edit.value);
            map.insert(edit.className, properties);
        }
    }
    QString error;
    const QByteArray restyled = SVGModifier::restyledSvg(input.rest(), maps[0], maps[1], &error);
    FUZZ_EXPECT(!restyled.isEmpty() || !error.isEmpty());
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    if (input.byte() % 2 == 0)
        editSheet(input);
    else
        restyleDocument(input);
    return 0;
}
