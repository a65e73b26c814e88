#pragma once

// Variants to JSON texts and back, whole-file reads and writes, temporary and peer-given file names
// and the "{x,y}" point texts used by the sketch stroke list and in log lines.

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

QString toJsonString(const QVariant &value);
QVariantMap parseJsonObject(const QString &text);

QJsonDocument readJsonFile(const QString &path);
bool writeJsonFile(const QString &path, const QJsonDocument &document);

QByteArray readFileBytes(const QString &path);
QString readTextFile(const QString &path);
void writeTextFile(const QString &path, const QString &text);

QString isoDateTimeText(const QDateTime &dateTime, bool withMilliseconds);

// The longest file name, in bytes of the file system's encoding, that Linux file systems take.
constexpr int maxFileNameBytes = 255;

// name, shortened when it takes more than maxBytes in the file system's encoding
// (QFile::encodeName): cut between characters, keeping its extension. A name that fits is
// returned as it is.
QString fitFileName(const QString &name, int maxBytes = maxFileNameBytes);

// A file name in the temporary folder: the last path element of name, the time and the
// extension; the name is shortened so that the whole fits a file name.
QString temporaryFilePath(const QString &name, const QString &extension);

// A name a peer gave a file, reduced to a plain file name that is safe to create in a folder:
// no folders, no "." or "..", no leading dot, no control characters, at most maxFileNameBytes
// (fitFileName); "file" when nothing is left.
QString plainFileName(const QString &name);

// "{x,y}", blanks anywhere; anything else reads as (0, 0) and, with ok given, sets it false, as
// does a coordinate that is no finite number.
QPointF pointFromString(const QString &text, bool *ok = nullptr);
QString pointToString(const QPointF &point);
