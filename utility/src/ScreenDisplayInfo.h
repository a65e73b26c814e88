#pragma once

#include "DisplayInfo.h"

#include <QPointer>
#include <QScreen>

// The DisplayInfo of one QScreen, which it follows but does not own. Once the screen is removed
// the object describes nothing: an empty frame and 0 dots per inch.
class ScreenDisplayInfo : public DisplayInfo
{
    Q_OBJECT

public:
    explicit ScreenDisplayInfo(QScreen *screen, QObject *parent = nullptr);

    QRect frame() const override;
    double physicalDotsPerInch() const override;

    QScreen *screen() const;

private:
    // Qt deletes a QScreen when its display goes away; the guard turns that into null.
    QPointer<QScreen> m_screen;
};
