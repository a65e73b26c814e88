#pragma once

// A node of the mapping tree that groups leaves, lists and other containers under a name and a
// uuid. Its value is the map of its children's values; a child's record reaches the container's
// parent as a map holding just that child's side and the container's uuid, so the record says
// which container it belongs to and restores only what changed.

#include "AbstractPropertyMapper.h"
#include "PropertyMapper.h"

#include <QMap>
#include <QPointer>
#include <QUuid>

class PropertyContainer : public AbstractPropertyMapper
{
    Q_OBJECT
    Q_PROPERTY(QUuid uuid READ uuid WRITE setUuid NOTIFY uuidChanged)
    Q_PROPERTY(PropertyMapper *uuidMapper READ uuidMapper CONSTANT)

public:
    Q_INVOKABLE PropertyContainer(const QString &name, QObject *parent);
    Q_INVOKABLE explicit PropertyContainer(const QString &name);
    Q_INVOKABLE PropertyContainer();

    QString name() const override;
    QVariant value() const override;
    void setValue(QVariant value) override;

    QUuid uuid() const;
    void setUuid(const QUuid &uuid);

    PropertyMapper *uuidMapper() const;

    // Files the child under its name (replacing, and no longer listening to, an earlier child of
    // that name) and forwards its records. The child must live at least as long as the container.
    void addMapper(AbstractPropertyMapper *child);

Q_SIGNALS:
    void uuidChanged(QUuid uuid);

public Q_SLOTS:
    void onPropertyChanged(QString name, QVariant prevValue, QVariant newValue, bool coalesce);

private:
    QUuid m_uuid;
    PropertyMapper *m_uuidMapper = nullptr;
    QString m_name;
    QMap<QString, QPointer<AbstractPropertyMapper>> m_children;
};
