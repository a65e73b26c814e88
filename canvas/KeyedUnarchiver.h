#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class KeyedCodingObject;

// Reads objects back from a keyed archive (see KeyedArchiver). An archive may come from a file or
// from a peer, so it can hold anything: a missing key, a value of the wrong kind or a map where
// text was meant gives the empty value of the kind asked for, with a log line when the key was
// there but its value unusable. The unarchiver keeps a stack of maps, the top one being the map of
// the object being read; the stack starts with the archive's root map and never goes below it.
class KeyedUnarchiver : public QObject
{
    Q_OBJECT

public:
    explicit KeyedUnarchiver(QVariantMap archive, QObject *parent = nullptr);

    bool containsKey(QString key) const;

    // The top map's value for the key; empty, without a log line, when the key is absent.
    QByteArray decodeBytes(QString key) const;
    QString decodeString(QString key) const;
    // The value for the key as it is; an invalid variant, with an error line, when it is absent.
    QVariant decodeVariant(QString key) const;

    // Reads the object from the map under the key (see encodeObject) and returns what its decode
    // returns. Gives nullptr, and leaves the object alone, when the key holds no map or the map
    // names an archive class other than the object's.
    void *decodeObject(KeyedCodingObject &object, QString key);

    // Enters the map under the key, as the map of a nested object; false, with a log line, when
    // the key holds no map. popMap leaves it again; the root map is never popped.
    bool pushMap(QString key);
    void popMap();

    int depth() const;
    QVariantMap currentMap() const;
    // The archive class name the top map records; empty when it records none.
    QString currentClassName() const;

private:
    QList<QVariantMap> m_maps;
};
