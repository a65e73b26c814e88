#pragma once

// A video surface standing in for a VideoOutput's: accepts YUV 4:2:0 and RGB32, counts starts,
// stops and presented frames, and on each presented frame reads every byte of the planes the
// frame maps, so a frame whose planes are shorter than they claim shows up under a checker.

#include <QAbstractVideoSurface>
#include <QVector>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

class TestVideoSurface : public QAbstractVideoSurface
{
    Q_OBJECT
public:
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const override
    {
        if (type != QAbstractVideoBuffer::NoHandle)
            return {};
        return {QVideoFrame::Format_YUV420P, QVideoFrame::Format_RGB32};
    }

    bool start(const QVideoSurfaceFormat &format) override
    {
        ++starts;
        startedFormat = format;
        return QAbstractVideoSurface::start(format);
    }

    void stop() override
    {
        ++stops;
        QAbstractVideoSurface::stop();
    }

    bool present(const QVideoFrame &frame) override
    {
        ++presented;
        lastFrame = frame;
        QVideoFrame copy(frame);
        if (copy.pixelFormat() == QVideoFrame::Format_YUV420P && copy.map(QAbstractVideoBuffer::ReadOnly)) {
            planes.clear();
            for (int plane = 0; plane < copy.planeCount(); ++plane) {
                const int rows = plane == 0 ? copy.height() : copy.height() / 2;
                const int columns = plane == 0 ? copy.width() : copy.width() / 2;
                QByteArray bytes;
                for (int row = 0; row < rows; ++row)
                    bytes.append(reinterpret_cast<const char *>(copy.bits(plane)) + row * copy.bytesPerLine(plane),
                                 columns);
                planes.append(bytes);
            }
            mappedBytes = copy.mappedBytes();
            copy.unmap();
        }
        return true;
    }

    int starts = 0;
    int stops = 0;
    int presented = 0;
    int mappedBytes = 0;
    QVideoSurfaceFormat startedFormat;
    QVideoFrame lastFrame;
    // The visible bytes of the last YUV frame, plane by plane, row after row.
    QVector<QByteArray> planes;
};
