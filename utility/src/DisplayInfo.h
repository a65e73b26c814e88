#pragma once

#include <QObject>
#include <QRect>

// The geometry of one display as QML binds to it; QML sees only this interface, never where the
// geometry comes from.
class DisplayInfo : public QObject
{
    Q_OBJECT

public:
    explicit DisplayInfo(QObject *parent = nullptr);

    // In device-independent pixels.
    Q_INVOKABLE virtual QRect frame() const = 0;
    virtual double physicalDotsPerInch() const = 0;

    // A new object without parent for the primary screen of this moment; the caller owns it.
    // It keeps describing that screen even when another one becomes primary later.
    Q_INVOKABLE static DisplayInfo *primaryDisplay();

Q_SIGNALS:
    void frameChanged(QRect frame);
};
