#pragma once

// How a person tells the program's screens apart at a glance: by the theme's colours on their
// buttons. Pictures are of the program's main window.

#include "PersonAtScreen.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTest>

namespace Looks {

// The theme's primary colour (SHARE, CONNECT), its secondary colour (the picker's Share), its
// negative colour (LEAVE), and the disabled CONNECT of an empty login page: the primary colour
// at half opacity on white. Found whole only on a page itself, not under a popup's blur.
inline const QColor primaryColour(0x06, 0xa5, 0xd5);
inline const QColor secondaryColour(0x02, 0x62, 0x8c);
inline const QColor leaveColour(0xce, 0x00, 0x23);
inline const QColor disabledPrimaryColour(0x82, 0xd2, 0xea);

// The password popup standing whole, its content shown (and so the keyboard in its field): its
// CONNECT button, 110 by 30 in the primary colour, in the middle of the window. The login page's
// own is taller, and behind the popup's blur no button keeps that colour.
inline bool passwordPopupShown(const QImage &picture)
{
    if (picture.isNull())
        return false;
    const QRect middle(picture.width() / 4, picture.height() / 4, picture.width() / 2, picture.height() / 2);
    for (const QRect &patch : Person::patchesOfColour(picture.copy(middle), primaryColour)) {
        if (qAbs(patch.width() - 110) <= 6 && qAbs(patch.height() - 30) <= 3)
            return true;
    }
    return false;
}

// The board drawn: LEAVE in its header.
inline bool boardShown(const QImage &picture)
{
    return !picture.isNull()
        && Person::centreOfColour(picture.copy(0, 0, picture.width(), 60), leaveColour).x() >= 0;
}

// The picker's Share button where it stands: found in the same place at two looks a quarter of a
// second apart, once the picker's opening is over (its live previews never stand still). None
// while it moves; *seen gets the second look.
inline QRect standingPickerShare(const QString &windowId, QImage *seen = nullptr)
{
    const QSize button(90, 30);
    const QRect before = Person::patchLike(Person::grab(windowId), secondaryColour, button);
    QTest::qWait(250);
    const QImage now = Person::grab(windowId);
    if (seen)
        *seen = now;
    const QRect after = Person::patchLike(now, secondaryColour, button);
    return after.isValid() && after == before ? after : QRect();
}

}
