#pragma once

// Why an attempt a test makes as a person would (a connection, a click, a tap) failed, judged by
// what the program said of it: a person tries again only where a loaded machine explains the
// failure (the attempt ran out of its time, the click landed while its target moved). Any other
// failure (a refused connection, a pointer request the program dropped, a QML warning, an error
// popup) is a fault, and the test fails on it at once, saying what happened.

#include <QString>
#include <QStringList>

namespace TryingAgain {

struct Failure
{
    enum Kind { None, Explained, Unexplained };

    Kind kind = None;
    // What happened, in the program's words where it said something.
    QString what;

    static Failure none() { return {}; }
    static Failure explained(const QString &what) { return {Explained, what}; }
    static Failure unexplained(const QString &what) { return {Unexplained, what}; }

    bool happened() const { return kind != None; }
};

// What the connection picker says when it gives an attempt up, and when that was for want of an
// answer in the attempt's time.
inline const QString pickerGaveUp = QStringLiteral("Connection picker: the attempt ");
inline const QString pickerTimedOut = QStringLiteral("Connection picker: the attempt timed out");
// What it says when the relay stays silent for its time and the direct route is taken instead.
inline const QString relayTimedOut = QStringLiteral("Connection picker: no answer on the relay within");

// A connection attempt that failed, judged by the lines the program wrote since it began: only a
// time-out is a loaded machine's.
inline Failure connectionFailure(const QStringList &said)
{
    const QStringList gaveUp = said.filter(pickerGaveUp);
    if (gaveUp.isEmpty())
        return Failure::unexplained(QStringLiteral("the attempt failed and the program did not say why"));
    for (const QString &line : gaveUp) {
        if (!line.contains(pickerTimedOut))
            return Failure::unexplained(line);
    }
    return Failure::explained(gaveUp.last());
}

// What the pointer's side says of each pointer request it does not carry out.
inline const QString pointerRequestDropped = QStringLiteral("TouchBack: dropped a pointer request");

// A pointer request the program dropped is no loaded machine's doing, whatever the window saw.
inline Failure droppedPointerRequests(const QStringList &said)
{
    const QStringList dropped = said.filter(pointerRequestDropped);
    return dropped.isEmpty() ? Failure::none() : Failure::unexplained(dropped.join(QLatin1Char('\n')));
}

}
