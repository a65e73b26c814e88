/*
 * Binds a desktop video source to one window id for its whole life, an id of zero meaning there is
 * nothing to capture.
 */
#pragma once

#include "DesktopCapturerVideoSource.h"

// Captures one top-level window through the library's window capturer.
class TLWindowVideoSource : public DesktopCapturerVideoSource
{
    Q_OBJECT

public:
    explicit TLWindowVideoSource(qint64 windowId, QObject *parent = nullptr);

    qint64 windowId() const { return m_windowId; }

Q_SIGNALS:
    void windowDestroyedSignal(int winId);

protected:
    // Protected, so outside code cannot delete the source through this type.
    ~TLWindowVideoSource() override;
    std::unique_ptr<webrtc::DesktopCapturer> createCapturer() override;

private:
    const qint64 m_windowId;
};
