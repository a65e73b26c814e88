#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>

class QMetaProperty;

// The base of a QML theme: a theme is a ThemeManager whose declared properties (colours, sizes,
// fonts, image paths) are its values. The values the QML file gives become the defaults when the
// component is complete; a theme file (one flat JSON object of property names and values) is
// applied over them, and saving writes only the values that differ from the defaults.
//
// A theme file sets theme values and nothing else: "objectName", "path" and object-typed
// properties (font loaders and the like) in a file are ignored, so a file can neither redirect
// where the theme is saved nor take away an object the screens use. A key the theme does not
// declare becomes a dynamic property. A file that cannot be read, is no JSON, or holds no JSON
// object is logged and leaves the current values as they are.
class ThemeManager : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)

public:
    explicit ThemeManager(QObject *parent = nullptr);

    // The theme file of load(), save() and of component completion.
    QString path() const { return m_path; }
    void setPath(const QString &path);

    // Taken at component completion; empty before.
    QVariantMap defaults() const { return m_defaults; }

    // The current theme values: every writable property of the meta-object (the class's own and
    // those declared in QML) except "objectName", "path" and those whose value is an object or
    // of a user type.
    QVariantMap snapshot() const;

    void classBegin() override;
    void componentComplete() override;

public Q_SLOTS:
    void save();
    void save(const QString &path);
    void load();
    void load(const QString &path);
    void loadDefaults();

Q_SIGNALS:
    void pathChanged(const QString &value);

private:
    // Whether a file may set the property: a declared property that is no theme value may not.
    bool acceptsFromFile(const QMetaProperty &property) const;
    // The values of the file at path; false, after a log line, when there are none to apply.
    static bool readThemeFile(const QString &path, QVariantMap &values);
    // Sets the properties in ascending name order; source names the origin in log lines.
    void apply(const QVariantMap &values, const QString &source);

    QString m_path;
    QVariantMap m_defaults;
};
