#pragma once

// Variants to JSON texts and back, whole-file reads and writes, temporary file names and the
// "{x,y}" point texts used by the sketch stroke list and in log lines.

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

QPointF pointFromString(const QString &text);
QString pointToString(const QPointF &point);
