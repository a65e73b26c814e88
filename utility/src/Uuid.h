#pragma once

#include <QObject>
#include <QString>

// Fresh random UUID texts for QML, which has no generator of its own.
class Uuid : public QObject
{
    Q_OBJECT

public:
    explicit Uuid(QObject *parent = nullptr);

    // 36 lower-case characters in groups 8-4-4-4-12, without braces: the form used on the wire.
    Q_INVOKABLE QString create() const;
};
