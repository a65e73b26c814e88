#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Typed settings access for QML. Reads go through settingValue, so command-line overrides win;
// writes go to the persistent store only, so an override set for this run is never saved.
class DefaultsAccess : public QObject
{
    Q_OBJECT

public:
    explicit DefaultsAccess(QObject *parent = nullptr);

    Q_INVOKABLE bool getBoolDefault(const QString &key) const;
    Q_INVOKABLE int getIntDefault(const QString &key) const;
    Q_INVOKABLE int getIntDefault(const QString &key, int defaultValue) const;
    Q_INVOKABLE double getFloatDefault(const QString &key, double defaultValue) const;
    Q_INVOKABLE double getDoubleDefault(const QString &key, double defaultValue) const;
    Q_INVOKABLE QString getStringDefault(const QString &key) const;
    Q_INVOKABLE QString getStringDefault(const QString &key, const QString &defaultValue) const;
    Q_INVOKABLE QVariant getVariantDefault(const QString &key, const QVariant &defaultValue) const;

    Q_INVOKABLE void setVariantDefaultValue(const QString &key, const QVariantMap &value);
    Q_INVOKABLE void setDefaultValue(const QString &key, const QString &value);

    Q_INVOKABLE QString getSystemDefaultUsername() const;
};
