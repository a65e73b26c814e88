#pragma once

#include <QLatin1Char>
#include <QString>
#include <QStringList>

// The six-letter code that stands for an IPv4 address, as a user would type a hub's key: the
// tests encode their own test addresses with it.
inline QString addressCode(const QString &address)
{
    const QString alphabet = QStringLiteral("abcdefghjklmnpqrstuvwxyz");
    quint32 value = 0;
    for (const QString &part : address.split(QLatin1Char('.')))
        value = (value << 8) | part.toUInt();
    QString code(6, QLatin1Char('a'));
    for (int i = 5; i >= 0; --i) {
        code[i] = alphabet.at(int(value % 24));
        value /= 24;
    }
    return code;
}
