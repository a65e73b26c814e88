#pragma once

#include <QObject>
#include <QString>

// The hook through which typed characters would reach this machine's desktop. This platform
// types nothing: the text is accepted and dropped.
class KeyboardForwarder : public QObject
{
    Q_OBJECT

public:
    explicit KeyboardForwarder(QObject *parent = nullptr);

    Q_INVOKABLE static void sendKey(const QString &keyString);
};
