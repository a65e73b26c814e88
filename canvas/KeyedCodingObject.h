#pragma once

#include <QString>
#include <QObject>

class KeyedArchiver;
class KeyedUnarchiver;

// An object that can be written into a keyed archive and read back from one: it puts each of its
// values under a text key of the archiver's current map and names its archive class, which a
// reader of the archive uses to tell what the map holds. A QObject that implements it also
// declares it (Q_INTERFACES), so that qobject_cast finds it on any QObject pointer.
class KeyedCodingObject
{
public:
    // The key under which a map records the archive class name of the object it holds.
    static constexpr char classNameKey[] = "_keyedModelClassName";
    // Names of the archive as a whole, kept for archives that carry them.
    static constexpr char rootObjectKey[] = "keyedModelRootObject";
    static constexpr char archiveKey[] = "_keyedModelArchive";

    virtual ~KeyedCodingObject() = 0;

    // The archive class name; empty for an object that does not name one.
    virtual QString className() const;

    // Writes the object's values into the archiver's current map.
    virtual void encode(KeyedArchiver &archiver) = 0;

    // Reads the object's values from the unarchiver's current map and returns what they make: a
    // value coding returns a new value of its kind, which the caller owns and deletes; an object
    // that loads itself returns itself. Whatever the map holds, the result is usable: a value
    // that is missing or unreadable gives the empty value of its kind.
    virtual void *decode(KeyedUnarchiver &unarchiver) = 0;

    // Called once the whole archive an object came from has been read, for objects that refer
    // to others of the same archive. The readers of single objects have nothing to call it for.
    virtual void finishDecoding();
};

Q_DECLARE_INTERFACE(KeyedCodingObject, "org.orbicaster.KeyedCodingObject/1.0")
