/*
 * Translates Qt key codes to key names and names back to key codes with their text and modifier.
 * Both directions use the same string constants, so a name made by keyNameForCode is found again
 * by remoteKeyForName. The way back tries the table of names first and then accepts a single
 * character as a typed key.
 */
#include "KeyNames.h"

#include <QHash>

namespace KeyNames {

// The extern declarations in the header give these constants external linkage; const alone would
// keep them private to this file. They are built during static initialisation, so static
// initialisers in other files must not depend on them.
const QString alt = QStringLiteral("Alt");
const QString arrowDown = QStringLiteral("ArrowDown");
const QString arrowLeft = QStringLiteral("ArrowLeft");
const QString arrowRight = QStringLiteral("ArrowRight");
const QString arrowUp = QStringLiteral("ArrowUp");
const QString backspace = QStringLiteral("Backspace");
const QString capsLock = QStringLiteral("CapsLock");
const QString clear = QStringLiteral("Clear");
const QString control = QStringLiteral("Control");
const QString enter = QStringLiteral("Enter");
const QString escape = QStringLiteral("Escape");
const QString shift = QStringLiteral("Shift");
const QString space = QStringLiteral("Space");
const QString tab = QStringLiteral("Tab");

}

QString keyNameForCode(int key)
{
    switch (key) {
    case Qt::Key_Space:
        return KeyNames::space;
    case Qt::Key_Escape:
        return KeyNames::escape;
    case Qt::Key_Tab:
        return KeyNames::tab;
    case Qt::Key_Backspace:
        return KeyNames::backspace;
    case Qt::Key_Return:
        return KeyNames::enter;
    case Qt::Key_Clear:
        return KeyNames::clear;
    case Qt::Key_Left:
        return KeyNames::arrowLeft;
    case Qt::Key_Up:
        return KeyNames::arrowUp;
    case Qt::Key_Right:
        return KeyNames::arrowRight;
    case Qt::Key_Down:
        return KeyNames::arrowDown;
    // Modifier keys and Caps Lock end here too, although remoteKeyForName knows their names.
    default:
        return QString();
    }
}

RemoteKey remoteKeyForName(const QString &name)
{
    struct Named
    {
        int code;
        const char *text;
        // Set only for Alt, Control and Shift; Caps Lock is an ordinary key here.
        Qt::KeyboardModifier modifier;
    };
    // The texts are what an ordinary keyboard types for these keys.
    static const QHash<QString, Named> named {
        {KeyNames::backspace, {Qt::Key_Backspace, "\b", Qt::NoModifier}},
        {KeyNames::tab, {Qt::Key_Tab, "\t", Qt::NoModifier}},
        {KeyNames::space, {Qt::Key_Space, " ", Qt::NoModifier}},
        {KeyNames::enter, {Qt::Key_Return, "\r", Qt::NoModifier}},
        {KeyNames::clear, {Qt::Key_Clear, "", Qt::NoModifier}},
        {KeyNames::escape, {Qt::Key_Escape, "\x1b", Qt::NoModifier}},
        {KeyNames::arrowUp, {Qt::Key_Up, "", Qt::NoModifier}},
        {KeyNames::arrowDown, {Qt::Key_Down, "", Qt::NoModifier}},
        {KeyNames::arrowLeft, {Qt::Key_Left, "", Qt::NoModifier}},
        {KeyNames::arrowRight, {Qt::Key_Right, "", Qt::NoModifier}},
        {KeyNames::capsLock, {Qt::Key_CapsLock, "", Qt::NoModifier}},
        {KeyNames::alt, {Qt::Key_Alt, "", Qt::AltModifier}},
        {KeyNames::control, {Qt::Key_Control, "", Qt::ControlModifier}},
        {KeyNames::shift, {Qt::Key_Shift, "", Qt::ShiftModifier}},
    };
    // Starts out invalid, and is returned that way for a name that matches nothing.
    RemoteKey key;
    const auto it = named.constFind(name);
    if (it != named.constEnd()) {
        key.valid = true;
        key.code = it->code;
        key.text = QString::fromLatin1(it->text);
        key.modifier = it->modifier;
        return key;
    }
    // One typed character (a pair of surrogates is one character); longer texts are names of
    // keys this end does not know, and "Dead" is half of a character still being composed.
    const QVector<uint> characters = name.toUcs4();
    // An empty name has no characters and "Dead" has four, so both stay invalid, as does a lone
    // null character.
    if (characters.size() != 1 || characters.first() == 0)
        return key;
    uint code = characters.first();
    const uint upper = QChar::toUpper(code);
    // Qt's codes for Latin letters are the upper-case characters: "a" (0x61) becomes 0x41, which
    // is Qt::Key_A, while the text stays "a". A digit such as "1" keeps its code 0x31.
    if (QChar::isLetter(code) && upper != code)
        code = upper;
    key.valid = true;
    key.code = int(code);
    key.text = name;
    return key;
}
