/*
 * Answers image requests from a map of ids to live modifiers, which each SVGModifier keeps current
 * by removing its old id before it files a new one and by leaving the map when destroyed.
 */
#include "ModifiedSVGImageProvider.h"

#include "ApplicationLogging.h"
#include "SVGModifier.h"

#include <QQmlEngine>

namespace {

ModifiedSVGImageProvider *sharedProvider = nullptr;

}

ModifiedSVGImageProvider *ModifiedSVGImageProvider::instance()
{
    if (!sharedProvider)
        sharedProvider = new ModifiedSVGImageProvider;
    return sharedProvider;
}

ModifiedSVGImageProvider::ModifiedSVGImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
{
}

ModifiedSVGImageProvider::~ModifiedSVGImageProvider()
{
    // A modifier's destructor calls instance(), possibly after the engine has gone; a pointer left
    // here would then lead to a deleted provider.
    if (sharedProvider == this)
        sharedProvider = nullptr;
}

void ModifiedSVGImageProvider::registerModifier(SVGModifier *modifier)
{
    m_modifiers.insert(modifier->id(), modifier);
}

void ModifiedSVGImageProvider::unregisterModifier(SVGModifier *modifier)
{
    const auto entry = m_modifiers.constFind(modifier->id());
    // Finding no entry is normal: a new modifier unregisters before it has filed anything, and a
    // provider made anew starts with an empty map.
    if (entry != m_modifiers.cend() && entry.value() == modifier)
        m_modifiers.remove(modifier->id());
}

QPixmap ModifiedSVGImageProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    SVGModifier *modifier = m_modifiers.value(id);
    if (!modifier)
        return QPixmap();
    return modifier->renderPixmap(requestedSize, size);
}

void registerModifiedSVGImageProvider(QQmlEngine *engine)
{
    if (!TL_ASSERT(engine, "no engine to install the SVG image provider on"))
        return;
    ModifiedSVGImageProvider *provider = ModifiedSVGImageProvider::instance();
    if (provider->m_engine == engine)
        return;
    if (!TL_ASSERT(!provider->m_engine, "the SVG image provider belongs to another engine"))
        return;
    engine->addImageProvider(QStringLiteral("modifiedSVG"), provider);
    provider->m_engine = engine;
}
