#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// A storage volume as the meta-type system knows it under the name "VolumeInfoDef". Only the
// registration refers to it; the field order is part of the type and must stay as it is.
struct VolumeInfoDef
{
    QString rootPath;
    QString name;
    QString fileSystemType;
    QByteArray device;
    bool readOnly = false;
    qint32 blockSize = 0;
    qint64 bytesTotal = 0;
    qint64 bytesFree = 0;
    qint64 bytesAvailable = 0;
};

Q_DECLARE_METATYPE(VolumeInfoDef)
