/*
 * A capture source bound to one screen: the id is fixed at construction, and createCapturer
 * selects the screen by it.
 */
#pragma once

#include "DesktopCapturerVideoSource.h"

// Captures one screen through the library's screen capturer.
class TLDesktopVideoSource : public DesktopCapturerVideoSource
{
    Q_OBJECT

public:
    explicit TLDesktopVideoSource(qint64 screenId, QObject *parent = nullptr);

    qint64 screenId() const { return m_screenId; }

protected:
    ~TLDesktopVideoSource() override;
    std::unique_ptr<webrtc::DesktopCapturer> createCapturer() override;

private:
    const qint64 m_screenId;
};
