#pragma once

#include <QSharedPointer>

#include <api/scoped_refptr.h>

#include <cstdint>

namespace webrtc {
class I420BufferInterface;
class VideoFrame;
}

// One decoded or captured frame in YUV 4:2:0, pointing straight into the library's buffer: no
// pixel is copied, and the buffer goes back to the library only when the last record goes.
// The U and V planes are half the width and half the height of the Y plane, rounded up.
// Made only as QSharedPointer<TLI420Frame>; receivers may keep it as long as they need the pixels.
struct TLI420Frame
{
    TLI420Frame();
    ~TLI420Frame();
    TLI420Frame(const TLI420Frame &) = delete;
    TLI420Frame &operator=(const TLI420Frame &) = delete;

    // Null when the frame has no buffer or its buffer cannot be had as I420.
    static QSharedPointer<TLI420Frame> fromVideoFrame(const webrtc::VideoFrame &frame);

    int width = 0;
    int height = 0;
    const uint8_t *dataY = nullptr;
    const uint8_t *dataU = nullptr;
    const uint8_t *dataV = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
    // Keeps the three planes alive.
    rtc::scoped_refptr<const webrtc::I420BufferInterface> buffer;
};

Q_DECLARE_METATYPE(QSharedPointer<TLI420Frame>)
