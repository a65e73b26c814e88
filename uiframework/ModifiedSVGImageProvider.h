#pragma once

class QQmlEngine;

// Installs the SVG restyling image provider under the id "modifiedSVG", before the root QML
// file is loaded.
void registerModifiedSVGImageProvider(QQmlEngine *engine);
