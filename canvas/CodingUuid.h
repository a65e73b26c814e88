#pragma once

#include "KeyedCodingObject.h"

#include <QObject>
#include <QUuid>

// A uuid in a keyed archive: archive class "NSUUID", its 16 bytes in RFC 4122 (big-endian) order
// under "NS.uuidbytes". decode returns a new QUuid, the null uuid when the archive holds no 16
// bytes.
class CodingUuid : public QObject, public KeyedCodingObject
{
    Q_OBJECT
    Q_INTERFACES(KeyedCodingObject)
    Q_PROPERTY(QUuid uuid READ uuid WRITE setUuid NOTIFY uuidChanged)

public:
    Q_INVOKABLE explicit CodingUuid(QObject *parent);
    Q_INVOKABLE CodingUuid();

    static constexpr char archiveClassName[] = "NSUUID";
    static constexpr char bytesKey[] = "NS.uuidbytes";

    QUuid uuid() const { return m_uuid; }
    void setUuid(const QUuid &uuid);

    QString className() const override;
    void encode(KeyedArchiver &archiver) override;
    void *decode(KeyedUnarchiver &unarchiver) override;

Q_SIGNALS:
    void uuidChanged();

private:
    QUuid m_uuid;
};
