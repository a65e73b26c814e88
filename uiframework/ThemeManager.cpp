/*
 * Treats the object's writable properties, found through its meta-object, as a theme kept in a
 * JSON file. On completion the values set so far are recorded as defaults, and only then is the
 * file read over them. Saving writes just the values that differ from those defaults. Loading and
 * restoring defaults share one routine, which checks each key by itself and skips a bad one with a
 * warning.
 */
#include "ThemeManager.h"

#include "ApplicationLogging.h"
#include "JsonHelpers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaProperty>
#include <QUrl>

namespace {

const QByteArray objectNameProperty = QByteArrayLiteral("objectName");
const QByteArray pathProperty = QByteArrayLiteral("path");

bool isObjectOrUserType(int type)
{
    // QObject* itself is a built-in type with an id below User, so only the flag catches it.
    return type >= QMetaType::User || (QMetaType::typeFlags(type) & QMetaType::PointerToQObject);
}

}

ThemeManager::ThemeManager(QObject *parent)
    : QObject(parent)
{
}

void ThemeManager::setPath(const QString &path)
{
    // Only stores the path: after completion, a new path is not read here but by a call to load().
    if (m_path == path)
        return;
    m_path = path;
    Q_EMIT pathChanged(m_path);
}

QVariantMap ThemeManager::snapshot() const
{
    QVariantMap values;
    const QMetaObject *meta = metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QByteArray name = property.name();
        if (!property.isWritable() || name == objectNameProperty || name == pathProperty)
            continue;
        // Objects (font loaders and the like) belong to the theme's QML, not to its values: they
        // have no JSON form and a theme file could only break them.
        const QVariant value = property.read(this);
        // Tests the value held now, so a "var" property drops out while it holds an object, though
        // its declared type would pass.
        if (isObjectOrUserType(value.userType()))
            continue;
        values.insert(QString::fromUtf8(name), value);
    }
    return values;
}

void ThemeManager::classBegin()
{
}

void ThemeManager::componentComplete()
{
    // Must come before the load: values from the file would otherwise count as defaults, and
    // save() would leave them out.
    m_defaults = snapshot();
    if (!m_path.isEmpty())
        load(m_path);
}

void ThemeManager::save()
{
    save(m_path);
}

void ThemeManager::save(const QString &path)
{
    if (path.isEmpty())
        return;
    QVariantMap values = snapshot();
    for (auto it = values.begin(); it != values.end();) {
        // With defaults a = 1, b = 2 and present values a = 1, b = 5, only b is kept. A key
        // without a default is compared with an invalid QVariant.
        if (it.value() == m_defaults.value(it.key()))
            it = values.erase(it);
        else
            ++it;
    }
    writeTextFile(path, toJsonString(values));
}

void ThemeManager::load()
{
    load(m_path);
}

void ThemeManager::load(const QString &path)
{
    if (path.isEmpty())
        return;
    QVariantMap values;
    if (!readThemeFile(path, values))
        return;
    OCLOG_DEBUG("Theme file {}: {} values", path, values.size());
    // Keys the file does not name keep their present value, which may come from an earlier file
    // rather than the defaults.
    apply(values, path);
}

void ThemeManager::loadDefaults()
{
    apply(m_defaults, QStringLiteral("defaults"));
}

bool ThemeManager::acceptsFromFile(const QMetaProperty &property) const
{
    const QByteArray name = property.name();
    if (!property.isWritable() || name == objectNameProperty || name == pathProperty)
        return false;
    // A "var" property takes any value; a property declared with an object type takes none
    // from a file.
    return property.userType() == QMetaType::QVariant || !isObjectOrUserType(property.userType());
}

bool ThemeManager::readThemeFile(const QString &path, QVariantMap &values)
{
    // QFile takes resource paths, not URLs: "qrc:/themes/dark.json" is opened as
    // ":/themes/dark.json".
    const QString filePath =
        path.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive) ? QLatin1Char(':') + QUrl(path).path() : path;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        OCLOG_WARN("Theme file {} cannot be read ({}): the theme stays as it is", path, file.errorString());
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        OCLOG_WARN("Theme file {} is not valid JSON ({} at offset {}): the theme stays as it is", path,
                   error.errorString(), error.offset);
        return false;
    }
    if (!document.isObject()) {
        OCLOG_WARN("Theme file {} holds no JSON object: the theme stays as it is", path);
        return false;
    }
    values = document.object().toVariantMap();
    return true;
}

void ThemeManager::apply(const QVariantMap &values, const QString &source)
{
    const QMetaObject *meta = metaObject();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QByteArray name = it.key().toLocal8Bit();
        // A name is handed on as a C string in the local encoding: an embedded NUL would cut it to
        // another name, and so would a character that the encoding cannot carry (it is dropped).
        if (name.isEmpty() || name.contains('\0') || QString::fromLocal8Bit(name) != it.key()) {
            OCLOG_WARN("Theme {}: the key \"{}\" is no property name: ignored", source, it.key());
            continue;
        }
        const int index = meta->indexOfProperty(name.constData());
        if (index < 0) {
            // An undeclared name becomes a dynamic property; the meta-object does not list those,
            // so snapshot() and save() pass it over.
            setProperty(name.constData(), it.value());
            continue;
        }
        const QMetaProperty property = meta->property(index);
        if (!acceptsFromFile(property)) {
            OCLOG_WARN("Theme {}: {} is not a theme value: ignored", source, it.key());
            continue;
        }
        // write() converts to the declared type where QVariant can; on failure the loop goes on
        // with the next key.
        if (!property.write(this, it.value()))
            OCLOG_WARN("Theme {}: {} cannot take the value {}", source, it.key(),
                       toJsonString(QVariantList{it.value()}).left(200));
    }
}
