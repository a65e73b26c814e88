#include "KeyNames.h"

#include <Qt>

namespace KeyNames {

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
    default:
        return QString();
    }
}
