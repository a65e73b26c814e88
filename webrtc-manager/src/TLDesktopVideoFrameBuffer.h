#pragma once

#include <api/scoped_refptr.h>
#include <api/video/video_frame_buffer.h>

#include <cstdint>
#include <memory>

namespace webrtc {
class DesktopFrame;
}

// One captured desktop frame as I420, in one allocation. Chroma planes are half the size
// rounded up, so odd widths and heights (a 1365 x 767 screen) keep their last column and row.
class TLDesktopVideoFrameBuffer : public webrtc::I420BufferInterface
{
public:
    // Null for an empty frame or when the conversion fails.
    static rtc::scoped_refptr<TLDesktopVideoFrameBuffer> fromDesktopFrame(const webrtc::DesktopFrame &frame);

    TLDesktopVideoFrameBuffer(int width, int height);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    const uint8_t *DataY() const override { return m_y; }
    const uint8_t *DataU() const override { return m_u; }
    const uint8_t *DataV() const override { return m_v; }
    int StrideY() const override { return m_strideY; }
    int StrideU() const override { return m_strideUV; }
    int StrideV() const override { return m_strideUV; }

    uint8_t *mutableY() { return m_y; }
    uint8_t *mutableU() { return m_u; }
    uint8_t *mutableV() { return m_v; }

protected:
    ~TLDesktopVideoFrameBuffer() override;

private:
    const int m_width;
    const int m_height;
    const int m_strideY;
    const int m_strideUV;
    std::unique_ptr<uint8_t[]> m_data;
    uint8_t *m_y = nullptr;
    uint8_t *m_u = nullptr;
    uint8_t *m_v = nullptr;
};
