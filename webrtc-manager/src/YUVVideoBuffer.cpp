/*
 * Copies an I420 frame into one contiguous block that Qt can map as three planes, rounding odd
 * sizes up to even ones. All the work happens in the constructor; mapping afterwards only hands
 * out pointers into that block. A frame that is null, lacks a plane or has no area leaves the size
 * and block empty, and map() then returns 0.
 */
#include "YUVVideoBuffer.h"

#include <cstring>

YUVVideoBuffer::YUVVideoBuffer(const QSharedPointer<TLI420Frame> &frame)
    : QAbstractPlanarVideoBuffer(NoHandle)
{
    if (!frame || frame->width <= 0 || frame->height <= 0 || !frame->dataY || !frame->dataU || !frame->dataV)
        return;
    const int width = frame->width;
    const int height = frame->height;
    const int evenWidth = (width + 1) & ~1;
    const int evenHeight = (height + 1) & ~1;
    const int chromaWidth = evenWidth / 2;
    const int chromaHeight = evenHeight / 2;
    m_size = QSize(evenWidth, evenHeight);
    // A 5x3 frame becomes 6x4: 24 luma bytes plus two chroma planes of 3x2, 36 bytes in total.
    m_planes.resize(evenWidth * evenHeight + 2 * chromaWidth * chromaHeight);

    uchar *y = reinterpret_cast<uchar *>(m_planes.data());
    for (int row = 0; row < height; ++row) {
        uchar *line = y + row * evenWidth;
        // Rows are copied one at a time because the source stride may exceed the width, while the
        // block has no padding.
        std::memcpy(line, frame->dataY + qsizetype(row) * frame->strideY, width);
        // Repeats the last pixel, so the added column does not show up as an uninitialised edge.
        if (evenWidth != width)
            line[width] = line[width - 1];
    }
    if (evenHeight != height)
        std::memcpy(y + height * evenWidth, y + (height - 1) * evenWidth, evenWidth);

    // The chroma planes of a frame of odd size are already (size + 1) / 2: they fit exactly.
    uchar *u = y + evenWidth * evenHeight;
    uchar *v = u + chromaWidth * chromaHeight;
    for (int row = 0; row < chromaHeight; ++row) {
        std::memcpy(u + row * chromaWidth, frame->dataU + qsizetype(row) * frame->strideU, chromaWidth);
        std::memcpy(v + row * chromaWidth, frame->dataV + qsizetype(row) * frame->strideV, chromaWidth);
    }
}

YUVVideoBuffer::~YUVVideoBuffer() = default;

QAbstractVideoBuffer::MapMode YUVVideoBuffer::mapMode() const
{
    return m_mapMode;
}

int YUVVideoBuffer::map(MapMode mode, int *numBytes, int bytesPerLine[4], uchar *data[4])
{
    if (m_planes.isEmpty() || mode == NotMapped)
        return 0;
    // Readers only: a writer would change the copy, never the decoder's frame.
    m_mapMode = ReadOnly;
    const int chromaWidth = m_size.width() / 2;
    uchar *y = reinterpret_cast<uchar *>(m_planes.data());
    bytesPerLine[0] = m_size.width();
    bytesPerLine[1] = chromaWidth;
    bytesPerLine[2] = chromaWidth;
    data[0] = y;
    // For a 6x4 picture U starts at byte 24 and V at byte 30, matching the layout built in the
    // constructor.
    data[1] = y + m_size.width() * m_size.height();
    data[2] = data[1] + chromaWidth * (m_size.height() / 2);
    if (numBytes)
        *numBytes = m_planes.size();
    return 3;
}

void YUVVideoBuffer::unmap()
{
    m_mapMode = NotMapped;
}
