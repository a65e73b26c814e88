#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class KeyedCodingObject;

// Writes objects into a keyed archive: a map of values under text keys, where a nested object is
// a map of its own. The archiver keeps a stack of maps, the top one being the map of the object
// being written; every write goes to it. The stack starts with the archive's root map and never
// goes below it, so there is always a map to write to.
class KeyedArchiver : public QObject
{
    Q_OBJECT

public:
    explicit KeyedArchiver(QObject *parent = nullptr);

    // The top map's entry for the key becomes the value, replacing what was there.
    void encodeBytes(QByteArray value, QString key);
    void encodeString(QString value, QString key);
    void encodeVariant(QVariant value, QString key);

    // Writes the object into a map of its own, marked with its archive class name, and puts that
    // map under the key of the current one.
    void encodeObject(KeyedCodingObject &object, QString key);

    // Starts the map of a nested object, which popMap hands back once it is written. Popping the
    // root map is refused: it is the archive.
    void pushMap();
    QVariantMap popMap();

    // The number of maps on the stack; 1 when only the root map is left.
    int depth() const;
    QVariantMap currentMap() const;
    // The root map: the archive as written so far.
    QVariantMap archive() const;

private:
    QList<QVariantMap> m_maps;
};
