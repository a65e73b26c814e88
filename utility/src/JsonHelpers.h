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
QString temporaryFilePath(const QString &name, const QString &extension);

// A name a peer gave a file, reduced to a plain file name that is safe to create in a folder:
// no folders, no "." or "..", no leading dot, no control characters, no more than a file name
// may hold (fittedFileName); "file" when nothing is left.
QString plainFileName(const QString &name);

// name followed by tail, with name cut short where both together would be longer than a file
// name may be: 255 bytes of UTF-8 on most Linux file systems, whatever the characters. The cut
// falls between characters and drops the blanks before it. Empty when tail alone is too long.
QString fittedFileName(const QString &name, const QString &tail = QString());

QPointF pointFromString(const QString &text);
QString pointToString(const QPointF &point);
