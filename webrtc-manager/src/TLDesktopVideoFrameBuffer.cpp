/*
 * Copies a captured desktop frame into a newly allocated I420 buffer: fromDesktopFrame checks the
 * frame, the constructor lays out the planes, and libyuv fills them through the mutable pointers.
 */
#include "TLDesktopVideoFrameBuffer.h"

#include <api/make_ref_counted.h>
#include <libyuv/convert.h>
#include <modules/desktop_capture/desktop_frame.h>

TLDesktopVideoFrameBuffer::TLDesktopVideoFrameBuffer(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_strideY(width)
    , m_strideUV((width + 1) / 2)
{
    const size_t lumaSize = size_t(m_strideY) * size_t(m_height);
    // Rounding up applies to both directions: 1365 x 767 needs 1046955 luma bytes and 683 x 384 =
    // 262272 for each chroma plane.
    const size_t chromaSize = size_t(m_strideUV) * size_t((m_height + 1) / 2);
    m_data.reset(new uint8_t[lumaSize + 2 * chromaSize]);
    m_y = m_data.get();
    m_u = m_y + lumaSize;
    m_v = m_u + chromaSize;
}

TLDesktopVideoFrameBuffer::~TLDesktopVideoFrameBuffer() = default;

rtc::scoped_refptr<TLDesktopVideoFrameBuffer> TLDesktopVideoFrameBuffer::fromDesktopFrame(const webrtc::DesktopFrame &frame)
{
    const int width = frame.size().width();
    const int height = frame.size().height();
    // Checked before allocating, because a negative size cast to size_t would become a huge one.
    if (width <= 0 || height <= 0 || !frame.data())
        return nullptr;
    auto buffer = rtc::make_ref_counted<TLDesktopVideoFrameBuffer>(width, height);
    // Desktop pixels are blue, green, red, alpha in memory: libyuv's "ARGB" word order.
    const int result = libyuv::ARGBToI420(frame.data(), frame.stride(), buffer->mutableY(), buffer->StrideY(),
                                          buffer->mutableU(), buffer->StrideU(), buffer->mutableV(),
                                          buffer->StrideV(), width, height);
    if (result != 0)
        return nullptr;
    return buffer;
}
