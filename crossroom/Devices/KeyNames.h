#pragma once

#include <QString>
#include <Qt>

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

// What a remote-keyboard name stands for on the hub: a key code with the text a keyboard would
// type for it, or a modifier held until its release. A name that stands for nothing is invalid.
struct RemoteKey
{
    bool valid = false;
    int code = 0;
    QString text;
    Qt::KeyboardModifier modifier = Qt::NoModifier;
};

// The key for a remote-keyboard name, or for the one character a laptop typed. Letters give
// Qt's upper-case key codes with the character typed, as a keyboard reports them.
RemoteKey remoteKeyForName(const QString &name);
