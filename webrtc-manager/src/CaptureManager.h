#pragma once

#include "CaptureInfo.h"
#include "TLMediaStream.h"

#include <QList>
#include <QSharedPointer>

// The process-wide capture service: lists what can be shared (cameras and capture cards,
// screens, top-level windows) and turns a description into a local stream with one video track
// (and, on request, the default audio track). Every call comes from the GUI thread.
class CaptureManager
{
public:
    // Made on first call with its capture thread; lives until the process ends.
    static CaptureManager *Shared();

    virtual ~CaptureManager() = default;

    // The cached or a new stream for the source; null for a null description, one without an
    // id, or one whose source cannot be made. Streams with and without audio are kept apart.
    virtual QSharedPointer<TLMediaStream> getStream(QSharedPointer<CaptureInfo> info, bool withAudio) = 0;
    // Cameras, then screens, then windows.
    virtual QList<QSharedPointer<CaptureInfo>> allCaptures() = 0;
    virtual QList<QSharedPointer<CaptureInfo>> cameraCaptures() = 0;
    virtual QList<QSharedPointer<CaptureInfo>> desktopCaptures() = 0;
    virtual QList<QSharedPointer<CaptureInfo>> windowCaptures() = 0;
    // The titled windows that belong to a shared window (its dialogs); empty for other types.
    virtual QList<QSharedPointer<CaptureInfo>> ownedWindowCaptures(QSharedPointer<CaptureInfo> info) = 0;
};
