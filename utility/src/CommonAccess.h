#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Starting programs and the clipboard for QML, on top of the shared helpers.
class CommonAccess : public QObject
{
    Q_OBJECT

public:
    explicit CommonAccess(QObject *parent = nullptr);

    Q_INVOKABLE void sendCommand(const QString &process, const QStringList &arguments);
    Q_INVOKABLE void copyToClipboard(const QString &str);
};
