#pragma once

#include <QObject>

// Whether this session can show a tray icon at all. The program runs on a QGuiApplication, so a
// tray icon exists only through a desktop's status-notifier service on the session bus; creating
// one without it makes Qt complain loudly and show nothing. QML asks before it creates the icon.
class SystemTrayProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit SystemTrayProbe(QObject *parent = nullptr);

    bool available() const { return m_available; }

    static bool statusNotifierAvailable();

private:
    bool m_available = false;
};
