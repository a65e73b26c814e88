#include "TLI420Frame.h"

#include <api/video/video_frame.h>
#include <api/video/video_frame_buffer.h>

TLI420Frame::TLI420Frame() = default;
TLI420Frame::~TLI420Frame() = default;

QSharedPointer<TLI420Frame> TLI420Frame::fromVideoFrame(const webrtc::VideoFrame &frame)
{
    const rtc::scoped_refptr<webrtc::VideoFrameBuffer> source = frame.video_frame_buffer();
    if (!source)
        return {};
    // An I420 buffer hands back itself, without a copy; the rare other kinds (a native or NV12
    // buffer from a camera) are converted once here so every receiver sees one format.
    rtc::scoped_refptr<webrtc::I420BufferInterface> i420 = source->ToI420();
    if (!i420)
        return {};

    QSharedPointer<TLI420Frame> record(new TLI420Frame);
    record->width = i420->width();
    record->height = i420->height();
    record->dataY = i420->DataY();
    record->dataU = i420->DataU();
    record->dataV = i420->DataV();
    record->strideY = i420->StrideY();
    record->strideU = i420->StrideU();
    record->strideV = i420->StrideV();
    record->buffer = i420;
    return record;
}
