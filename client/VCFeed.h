#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace OCC {

// One feed of a conference as its screen row shows it: who, from which device, in which colour
// and whether their sound is off. Read only; the conference that lists it fills it.
class VCFeed : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool audioMuted READ audioMuted NOTIFY audioMutedChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QColor color READ color NOTIFY colorChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged)

public:
    explicit VCFeed(QObject *parent = nullptr);

    bool audioMuted() const { return m_audioMuted; }
    QString displayName() const { return m_displayName; }
    QColor color() const { return m_color; }
    QString deviceName() const { return m_deviceName; }

Q_SIGNALS:
    void audioMutedChanged(bool value);
    void displayNameChanged(QString value);
    void colorChanged(QColor value);
    void deviceNameChanged(QString value);

private:
    bool m_audioMuted = false;
    QString m_displayName;
    QColor m_color;
    QString m_deviceName;
};

}
