#pragma once

#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

class QQmlEngine;
class SVGModifier;

// Serves "image://modifiedSVG/<id>": finds the modifier filed under the id and has it render.
// One per process, made on first use; the engine it is installed on owns it, and once the engine
// has destroyed it the next use makes a new one. Used on the GUI thread only.
class ModifiedSVGImageProvider : public QObject, public QQuickImageProvider
{
    Q_OBJECT

public:
    static ModifiedSVGImageProvider *instance();

    ~ModifiedSVGImageProvider() override;

    void registerModifier(SVGModifier *modifier);
    void unregisterModifier(SVGModifier *modifier);

    // A null pixmap for an id that was replaced by a newer rendering or never issued.
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    friend void registerModifiedSVGImageProvider(QQmlEngine *engine);

    ModifiedSVGImageProvider();

    QMap<QString, SVGModifier *> m_modifiers;
    // The engine that owns this provider: a second engine taking it over would delete it twice.
    QPointer<QQmlEngine> m_engine;
};

// Installs the provider under the id "modifiedSVG", before the root QML file is loaded.
void registerModifiedSVGImageProvider(QQmlEngine *engine);
