#pragma once

#include "TLI420Frame.h"

#include <QAbstractPlanarVideoBuffer>
#include <QByteArray>
#include <QSharedPointer>
#include <QSize>

// The three planes of one I420 frame in a layout a QVideoFrame of size() can read without ever
// stepping past a plane: the video frame's size is the frame's own rounded up to even numbers,
// and a decoded frame of odd width or height has a Y plane one column or row short of that (its
// strides and row counts belong to the library). So the planes are copied once, with the source
// strides and the real plane sizes, into tight planes of the even size; the Y plane's extra column
// and row repeat the last real ones.
class YUVVideoBuffer : public QAbstractPlanarVideoBuffer
{
public:
    explicit YUVVideoBuffer(const QSharedPointer<TLI420Frame> &frame);
    ~YUVVideoBuffer() override;

    // The even size the planes are laid out for; empty for a null frame.
    QSize size() const { return m_size; }

    MapMode mapMode() const override;
    using QAbstractPlanarVideoBuffer::map;
    int map(MapMode mode, int *numBytes, int bytesPerLine[4], uchar *data[4]) override;
    void unmap() override;

private:
    QSize m_size;
    QByteArray m_planes;
    MapMode m_mapMode = NotMapped;
};
