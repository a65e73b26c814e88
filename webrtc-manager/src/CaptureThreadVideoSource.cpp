/*
 * Counts holders atomically, and the release that drops the last one deletes the source on the
 * thread it belongs to.
 */
#include "CaptureThreadVideoSource.h"

#include <QThread>

CaptureThreadVideoSource::CaptureThreadVideoSource(QObject *parent)
    : QObject(parent)
{
}

CaptureThreadVideoSource::~CaptureThreadVideoSource() = default;

void CaptureThreadVideoSource::AddRef() const
{
    m_references.fetch_add(1, std::memory_order_relaxed);
}

rtc::RefCountReleaseStatus CaptureThreadVideoSource::Release() const
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return rtc::RefCountReleaseStatus::kOtherRefsRemained;
    auto *self = const_cast<CaptureThreadVideoSource *>(this);
    // deleteLater needs an event loop in the object's thread; without a running one the source
    // would stay forever.
    if (QThread::currentThread() == thread() || !thread() || !thread()->isRunning())
        delete self;
    else
        self->deleteLater();
    return rtc::RefCountReleaseStatus::kDroppedLastRef;
}
