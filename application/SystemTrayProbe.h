#pragma once

#include <QObject>

// Whether this session can show a tray icon at all. The program runs on a QGuiApplication, so a
// tray icon exists only through a desktop's status-notifier service on the session bus; creating
// one without it makes Qt complain loudly and show nothing. QML asks before it creates the icon.
//
// The bus is asked on a thread of its own: connecting to it can take a while (without a session
// bus, libdbus tries to start one), and the window need not wait for the tray. Until the answer
// is in, no tray is available.
class SystemTrayProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)

public:
    explicit SystemTrayProbe(QObject *parent = nullptr);

    bool available() const { return m_available; }

    static bool statusNotifierAvailable();

Q_SIGNALS:
    void availableChanged(bool available);

private:
    void setAvailable(bool available);

    bool m_available = false;
};
