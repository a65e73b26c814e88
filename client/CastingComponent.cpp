#include "CastingComponent.h"

#include "ApplicationLogging.h"
#include "CaptureManager.h"
#include "CaptureSnapshotHelper.h"
#include "RemoteJanusManager.h"
#include "TLCommon.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace OCC {

namespace {

const QString castingTag = QStringLiteral("CastingComponent");

void registerCaptureListType()
{
    static const bool registered = [] {
        qRegisterMetaType<QList<CaptureInfo *>>("QList<CaptureInfo*>");
        qRegisterMetaType<QSharedPointer<CaptureInfo>>("QSharedPointer<CaptureInfo>");
        // QML hands an array; this lets it arrive as the list the slot takes.
        return QMetaType::hasRegisteredConverterFunction<QList<CaptureInfo *>, QtMetaTypePrivate::QSequentialIterableImpl>()
               || QMetaType::registerConverter<QList<CaptureInfo *>, QtMetaTypePrivate::QSequentialIterableImpl>(
                   QtMetaTypePrivate::QSequentialIterableConvertFunctor<QList<CaptureInfo *>>());
    }();
    Q_UNUSED(registered)
}

bool sameCapture(const QSharedPointer<CaptureInfo> &a, const QSharedPointer<CaptureInfo> &b)
{
    return a->key() == b->key();
}

bool holdsSame(const QList<QSharedPointer<CaptureInfo>> &list, const QSharedPointer<CaptureInfo> &capture)
{
    return std::any_of(list.cbegin(), list.cend(),
                       [&capture](const QSharedPointer<CaptureInfo> &held) { return sameCapture(held, capture); });
}

// How the hub names a cast device: compact JSON with the non-empty ones of the capture's own
// JSON, its name, this laptop's identifier and its display name.
QString deviceDescriptionJson(const QSharedPointer<CaptureInfo> &capture)
{
    QJsonObject object;
    const auto add = [&object](const char *key, const QString &value) {
        if (!value.isEmpty())
            object.insert(QLatin1String(key), value);
    };
    add("name", capture->toJson());
    add("displayName", capture->name());
    add("host", TLCommon::ocIdentifier());
    add("hostDisplayName", TLCommon::displayName());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}

CastingComponent::CastingComponent(QObject *parent, RemoteJanusManager *devices)
    : OrbicasterPeerComponent(parent)
    , m_captureManager(CaptureManager::Shared())
    , m_devices(devices ? devices : RemoteJanusManager::instance())
{
    registerCaptureListType();
}

CastingComponent::~CastingComponent()
{
    qDeleteAll(m_snapshotHelpers);
}

void CastingComponent::setScreenShareStarted(bool value)
{
    if (m_screenShareStarted == value)
        return;
    m_screenShareStarted = value;
    Q_EMIT screenShareStartedChanged(m_screenShareStarted);
}

void CastingComponent::setScreenSharePaused(bool value)
{
    if (m_screenSharePaused == value)
        return;
    m_screenSharePaused = value;
    Q_EMIT screenSharePausedChanged(m_screenSharePaused);
}

void CastingComponent::setSupported(bool supported)
{
    if (m_supported == supported)
        return;
    m_supported = supported;
    Q_EMIT supportedChanged(m_supported);
}

void CastingComponent::setChildWindowsSupported(bool value)
{
    if (m_childWindowsSupported == value)
        return;
    m_childWindowsSupported = value;
    Q_EMIT childWindowsSupportedChanged(m_childWindowsSupported);
}

void CastingComponent::setAutoCastChildWindows(bool value)
{
    if (m_autoCastChildWindows == value)
        return;
    m_autoCastChildWindows = value;
    Q_EMIT autoCastChildWindowsChanged(m_autoCastChildWindows);
}

void CastingComponent::shareCaptures(QList<CaptureInfo *> captures)
{
    QList<QSharedPointer<CaptureInfo>> wanted;
    for (CaptureInfo *capture : qAsConst(captures)) {
        if (capture)
            wanted.append(capture->sharedPointer());
    }
    setScreenShareStarted(!wanted.isEmpty());
    setScreenSharePaused(false);

    // New casts first, so that in legacy mode a replacement is one start and no stop.
    for (const QSharedPointer<CaptureInfo> &capture : qAsConst(wanted)) {
        if (holdsSame(m_shared, capture))
            continue;
        m_shared.append(capture);
        startCasting(capture);
    }
    // A capture stays cast while any object for it is still wanted: stopping the one held
    // because another object of the same capture was passed would leave nothing cast.
    const QList<QSharedPointer<CaptureInfo>> held = m_shared;
    for (const QSharedPointer<CaptureInfo> &capture : held) {
        if (holdsSame(wanted, capture))
            continue;
        stopCasting(capture);
        m_shared.removeAll(capture);
    }

    if (!m_shared.isEmpty() && m_autoCastChildWindows) {
        delete m_childWindowTimer;
        m_childWindowTimer = new QTimer(this);
        connect(m_childWindowTimer, &QTimer::timeout, this, &CastingComponent::checkChildWindows);
        m_childWindowTimer->start(childWindowPollMs);
    } else {
        delete m_childWindowTimer;
    }
    checkChildWindows();
    setScreenShareStarted(!m_shared.isEmpty());
}

void CastingComponent::unpause(const QSharedPointer<CaptureInfo> &capture)
{
    if (const QSharedPointer<TLMediaStream> stream = m_captureManager->getStream(capture, false))
        stream->pauseVideo(false);
}

void CastingComponent::startCasting(const QSharedPointer<CaptureInfo> &capture)
{
    OCLOG_INFO("{}: casting {} ({})", metaObject()->className(), capture->name(), m_supported ? "linked room" : "session");
    unpause(capture);
    if (m_supported) {
        // Offered first: the hub's request for the device may come back at once.
        m_devices->registerPublishRequest(castingTag, capture);
        Q_EMIT sendMessage({{QStringLiteral("request"), QStringLiteral("startCastingForIdentifier")},
                            {QStringLiteral("deviceIdentifier"), deviceDescriptionJson(capture)}});
        return;
    }
    Q_EMIT legacyCastStart(capture);
}

void CastingComponent::stopCasting(const QSharedPointer<CaptureInfo> &capture, bool childWindow)
{
    OCLOG_INFO("{}: stopped casting {}", metaObject()->className(), capture->name());
    unpause(capture);
    QVariantMap disconnect {{QStringLiteral("request"), QStringLiteral("disconnect")}};
    if (m_supported)
        disconnect.insert(QStringLiteral("deviceName"), deviceDescriptionJson(capture));
    Q_EMIT sendMessage(disconnect);
    if (m_supported) {
        m_devices->unregisterPublishRequest(castingTag, capture);
        Q_EMIT sendMessage({{QStringLiteral("request"), QStringLiteral("stopCastingForIdentifier")},
                            {QStringLiteral("deviceIdentifier"), deviceDescriptionJson(capture)}});
        return;
    }
    // The peer connection carries one stream: a dialog cast in its owner's place hands the
    // stream back to the owner when it closes, rather than leaving the session sharing nothing.
    if (childWindow) {
        if (!m_shared.isEmpty())
            Q_EMIT legacyCastStart(m_shared.last());
        return;
    }
    if (m_shared.size() == 1)
        Q_EMIT legacyCastStop();
}

void CastingComponent::checkChildWindows()
{
    if (!m_captureManager)
        return;
    QList<QSharedPointer<CaptureInfo>> owned;
    if (m_autoCastChildWindows) {
        for (const QSharedPointer<CaptureInfo> &capture : qAsConst(m_shared))
            owned.append(m_captureManager->ownedWindowCaptures(capture));
    }
    for (const QSharedPointer<CaptureInfo> &capture : qAsConst(owned)) {
        if (holdsSame(m_childWindows, capture))
            continue;
        m_childWindows.append(capture);
        startCasting(capture);
    }
    const QList<QSharedPointer<CaptureInfo>> children = m_childWindows;
    for (const QSharedPointer<CaptureInfo> &capture : children) {
        if (holdsSame(owned, capture))
            continue;
        stopCasting(capture, true);
        m_childWindows.removeAll(capture);
    }
}

void CastingComponent::pauseFeed(bool paused)
{
    setScreenSharePaused(paused);
    for (const QSharedPointer<CaptureInfo> &capture : qAsConst(m_shared)) {
        const QSharedPointer<TLMediaStream> stream = m_captureManager->getStream(capture, false);
        // Said in the log, as a cast's start and end are: a cast that stands still after a
        // resume is then told from a resume that never came.
        OCLOG_INFO("{}: {} the cast of {}{}", metaObject()->className(), paused ? "pausing" : "resuming",
                   capture->name(), stream ? "" : " (no stream)");
        if (stream)
            stream->pauseVideo(paused);
    }
}

void CastingComponent::takeCaptureSnapshot()
{
    if (!m_captureManager)
        return;
    for (const QSharedPointer<CaptureInfo> &capture : qAsConst(m_shared)) {
        const QSharedPointer<TLMediaStream> stream = m_captureManager->getStream(capture, false);
        if (!stream)
            break;
        auto *helper = new CaptureSnapshotHelper();
        m_snapshotHelpers.append(helper);
        // Each helper takes one picture and then goes; the announcement arrives queued from the
        // media thread.
        const QPointer<CaptureSnapshotHelper> guard(helper);
        const auto done = [this, guard] {
            m_snapshotHelpers.removeAll(guard.data());
            if (guard)
                guard->deleteLater();
        };
        connect(helper, &CaptureSnapshotHelper::newSnapshotPath, this, [this, done](QUrl url) {
            done();
            Q_EMIT snapshotRequest(url, 0.5, 0.5);
        });
        connect(helper, &CaptureSnapshotHelper::snapshotFailed, this, [this, done](QString path) {
            done();
            Q_EMIT snapshotFailed(path);
        });
        helper->setStream(stream);
        helper->arm();
    }
}

void CastingComponent::handleMessage(QVariantMap msg)
{
    Q_UNUSED(msg)
}

void CastingComponent::handleDisconnect()
{
    shareCaptures({});
}

}
