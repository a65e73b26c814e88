#include "ModifiedSVGImageProvider.h"

#include <QQmlEngine>

void registerModifiedSVGImageProvider(QQmlEngine *engine)
{
    // The restyling provider itself arrives with the theme support; the shell has no SVG yet.
    Q_UNUSED(engine)
}
