#pragma once

#include <QColor>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QWeakPointer>

// One group of the hub's canvas. The name comes from the hub and is shown as plain text.
class AccessGroup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor foregroundColor READ foregroundColor WRITE setForegroundColor NOTIFY foregroundColorChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(QUuid uuid READ uuid WRITE setUuid NOTIFY uuidChanged)

public:
    explicit AccessGroup(const QVariantMap &info = {}, QObject *parent = nullptr);

    // The one owner of this object, made on first use; QML never takes it over.
    QSharedPointer<AccessGroup> sharedPointer();

    QString name() const { return m_name; }
    void setName(const QString &value);
    QColor foregroundColor() const { return m_foregroundColor; }
    void setForegroundColor(const QColor &value);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &value);
    QUuid uuid() const { return m_uuid; }
    void setUuid(const QUuid &value);

Q_SIGNALS:
    void nameChanged(QString value);
    void foregroundColorChanged(QColor value);
    void backgroundColorChanged(QColor value);
    void uuidChanged(QUuid value);

private:
    QString m_name;
    QColor m_foregroundColor;
    QColor m_backgroundColor;
    QUuid m_uuid;
    QWeakPointer<AccessGroup> m_self;
};
