#pragma once

#include <QString>

// The key names of the remote keyboard, spoken by both ends of a session: the laptop names the
// keys it sends into a note, the hub turns the names back into key codes. A key without a name
// travels as the text it types.
namespace KeyNames {

extern const QString alt;
extern const QString arrowDown;
extern const QString arrowLeft;
extern const QString arrowRight;
extern const QString arrowUp;
extern const QString backspace;
extern const QString capsLock;
extern const QString clear;
extern const QString control;
extern const QString enter;
extern const QString escape;
extern const QString shift;
extern const QString space;
extern const QString tab;

}

// The remote-keyboard name of a Qt key code, or an empty text for a code that travels as its
// typed text. Only the main Return key is "Enter": the keypad's Enter sends what it types.
QString keyNameForCode(int key);
