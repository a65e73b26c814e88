/*
 * Runs a question-and-answer step with the hub: requestSupportedFeatures sends the question and
 * starts a single-shot timer, and the answer, a timeout or a disconnection settles the connection
 * status. An answer is stored as the raw map and then copied key by key into typed properties;
 * product rules adjust the result before gotSupportFeatures is emitted. The feature setters come
 * from one macro, so they all signal only on a real change. The features outlive a disconnection
 * until reset or the next answer replaces them.
 */
#include "SupportedFeatures.h"

#include "ApplicationLogging.h"
#include "ConnectionSettings.h"
#include "OrbicasterClientManager.h"

#include <QTimer>
#include <QVersionNumber>

namespace OCC {

// Has to stay a plain dotted number: if versionOf could not read it, it would become the empty
// version and no hub would count as older.
const QString SupportedFeatures::firstAnnouncingVersion = QStringLiteral("7.42.09");

namespace {

// Dot-separated numbers; anything that does not read fully as such counts as older than all.
// ("7.42.09" is 7.42.9: the segments are numbers, not texts.)
QVersionNumber versionOf(const QString &text)
{
    // The whole text has to read as numbers. "7.42.10" is newer than "7.42.9", although as text it
    // would sort before it; "7.42.x" and an empty text both give the empty version, where
    // QVersionNumber::fromString would keep the 7.42.
    QVector<int> segments;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const int segment = part.toInt(&ok);
        // toInt also accepts a minus sign, hence the second test.
        if (!ok || segment < 0)
            return {};
        segments.append(segment);
    }
    return QVersionNumber(segments);
}

}

SupportedFeatures::SupportedFeatures(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

// Each expansion stores the value before emitting, so a slot that calls the getter sees the new
// one. The comparison also ends the loop when a two-way binding writes the same value back.
#define OCC_FEATURE_SETTER(Setter, member, Type, Signal)                                                               \
    void SupportedFeatures::Setter(Type value)                                                                         \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT Signal(member);                                                                                         \
    }

// A further feature needs a line here and one in applyFeatures, besides its property, accessors,
// signal and member in the class. Type has to match the declared parameter: a const reference for
// the name and the lists, a plain bool for the flags.
OCC_FEATURE_SETTER(setProductName, m_productName, const QString &, productNameChanged)
OCC_FEATURE_SETTER(setSupportedFiles, m_supportedFiles, const QStringList &, supportedFilesChanged)
OCC_FEATURE_SETTER(setOrbicasterManagement, m_orbicasterManagement, const QStringList &, orbicasterManagementChanged)
OCC_FEATURE_SETTER(setTouchBack, m_touchBack, bool, touchBackChanged)
OCC_FEATURE_SETTER(setShowScreen, m_showScreen, bool, showScreenChanged)
OCC_FEATURE_SETTER(setOrbicasterView, m_orbicasterView, bool, orbicasterViewChanged)
OCC_FEATURE_SETTER(setMultipleStreamSupport, m_multipleStreamSupport, bool, multipleStreamSupportChanged)
OCC_FEATURE_SETTER(setForceDesktopStreamDisconnect, m_forceDesktopStreamDisconnect, bool, forceDesktopStreamDisconnectChanged)
OCC_FEATURE_SETTER(setOrbicasterVirtualSession, m_orbicasterVirtualSession, bool, orbicasterVirtualSessionChanged)
OCC_FEATURE_SETTER(setTabloraAgile, m_tabloraAgile, bool, tabloraAgileChanged)
OCC_FEATURE_SETTER(setWebRTCDynamicResolution, m_webRTCDynamicResolution, bool, webRTCDynamicResolutionChanged)
OCC_FEATURE_SETTER(setViewLimit, m_viewLimit, bool, viewLimitChanged)
OCC_FEATURE_SETTER(setToggleInfoPanel, m_toggleInfoPanel, bool, toggleInfoPanelChanged)
OCC_FEATURE_SETTER(setFullScreen, m_fullScreen, bool, fullScreenChanged)
OCC_FEATURE_SETTER(setSessionSharing, m_sessionSharing, bool, sessionSharingChanged)
OCC_FEATURE_SETTER(setDownloadNoteEnabled, m_downloadNoteEnabled, bool, downloadNoteEnabledChanged)
OCC_FEATURE_SETTER(setDownloadCanvasListEnabled, m_downloadCanvasListEnabled, bool, downloadCanvasListEnabledChanged)
OCC_FEATURE_SETTER(setDownloadSessionEnabled, m_downloadSessionEnabled, bool, downloadSessionEnabledChanged)
OCC_FEATURE_SETTER(setDownloadFileEnabled, m_downloadFileEnabled, bool, downloadFileEnabledChanged)
OCC_FEATURE_SETTER(setDownloadSnapshotEnabled, m_downloadSnapshotEnabled, bool, downloadSnapshotEnabledChanged)
OCC_FEATURE_SETTER(setSendSketchEnabled, m_sendSketchEnabled, bool, sendSketchEnabledChanged)
OCC_FEATURE_SETTER(setSendUrlEnabled, m_sendUrlEnabled, bool, sendUrlEnabledChanged)
OCC_FEATURE_SETTER(setSendGroupEnabled, m_sendGroupEnabled, bool, sendGroupEnabledChanged)
OCC_FEATURE_SETTER(setSendNoteEnabled, m_sendNoteEnabled, bool, sendNoteEnabledChanged)
OCC_FEATURE_SETTER(setSendFileEnabled, m_sendFileEnabled, bool, sendFileEnabledChanged)
OCC_FEATURE_SETTER(setSendUserReactionsEnabled, m_sendUserReactionsEnabled, bool, sendUserReactionsEnabledChanged)
OCC_FEATURE_SETTER(setMultiFeedShareEnabled, m_multiFeedShareEnabled, bool, multiFeedShareEnabledChanged)
OCC_FEATURE_SETTER(setJanusCastingEnabled, m_janusCastingEnabled, bool, janusCastingEnabledChanged)
OCC_FEATURE_SETTER(setHeartbeat, m_heartbeat, bool, heartbeatChanged)
OCC_FEATURE_SETTER(setDataChannelBridgeEnabled, m_dataChannelBridgeEnabled, bool, dataChannelBridgeEnabledChanged)

#undef OCC_FEATURE_SETTER

void SupportedFeatures::setConnectionStatus(ConnectionStatusType::Value status)
{
    // A repeated status, such as Closed from a disconnection that follows a timeout, is not
    // announced again.
    if (m_connectionStatus == status)
        return;
    m_connectionStatus = status;
    Q_EMIT connectionStatusChanged(m_connectionStatus);
}

void SupportedFeatures::releaseReplyTimer()
{
    if (!m_replyTimer)
        return;
    // Stopped first, because deleteLater frees the timer only once control is back in the event
    // loop. Clearing the pointer lets a second call return at the top.
    m_replyTimer->stop();
    m_replyTimer->deleteLater();
    m_replyTimer = nullptr;
}

bool SupportedFeatures::contains(QString feature) const
{
    if (feature.isEmpty() || !m_features.contains(feature))
        return false;
    return m_features.value(feature).toBool();
}

void SupportedFeatures::requestSupportedFeatures()
{
    // The timer of an earlier request has to go, or it would report a timeout while the new
    // request is still waiting.
    releaseReplyTimer();
    m_replyTimer = new QTimer(this);
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &QTimer::timeout, this, &SupportedFeatures::onTimeout);
    m_replyTimer->start(replyTimeoutMs);
    // The timer runs and the status is Connecting before the message goes out: an answer handled
    // inside that emit then finds a timer to release, and its Connected is not overwritten.
    setConnectionStatus(ConnectionStatusType::Connecting);
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("needSupportedFeatures")}});
}

void SupportedFeatures::onTimeout()
{
    setConnectionStatus(ConnectionStatusType::Closed);
    Q_EMIT featuresTimeout();
}

void SupportedFeatures::handleDisconnect()
{
    releaseReplyTimer();
    setConnectionStatus(ConnectionStatusType::Closed);
}

void SupportedFeatures::reset()
{
    // An empty map takes the same path as an answer, so listeners are told of each property that
    // falls back. The connection status and a running wait are not touched.
    applyFeatures(QVariantMap());
}

void SupportedFeatures::handleMessage(QVariantMap msg)
{
    if (msg.value(QStringLiteral("request")).toString() != QLatin1String("updateSupportedFeatures"))
        return;
    // The wait ends whatever the answer contains, so an empty one is not followed by a timeout.
    releaseReplyTimer();
    const QVariant data = msg.value(QStringLiteral("data"));
    // Data that cannot be read as a map counts as an empty answer: the features go off, yet the
    // status still becomes Connected.
    const QVariantMap features = data.canConvert<QVariantMap>() ? data.toMap() : QVariantMap();
    OCLOG_DEBUG("{}: handleSupportedFeatures:{}", metaObject()->className(), features);
    applyFeatures(features);
    // Runs second because the rules read the product name and viewLimit just set, and
    // applyFeatures would overwrite whatever they switch on.
    applyProductRules();
    setConnectionStatus(ConnectionStatusType::Connected);
    Q_EMIT gotSupportFeatures();
}

void SupportedFeatures::applyFeatures(const QVariantMap &features)
{
    // Stored first, as take reads from this member and not from the parameter.
    m_features = features;
    // Reading a missing key leaves it in the raw map with an empty value, which contains() reads
    // as false.
    auto take = [this](const QString &key) -> QVariant & { return m_features[key]; };
    setProductName(take(QStringLiteral("productName")).toString());
    setSupportedFiles(take(QStringLiteral("supportedFiles")).toStringList());
    setOrbicasterManagement(take(QStringLiteral("orbicasterManagement")).toStringList());
    setTouchBack(take(QStringLiteral("touchBack")).toBool());
    setShowScreen(take(QStringLiteral("showScreen")).toBool());
    setOrbicasterView(take(QStringLiteral("orbicasterView")).toBool());
    setMultipleStreamSupport(take(QStringLiteral("multipleStreamSupport")).toBool());
    setForceDesktopStreamDisconnect(take(QStringLiteral("forceDesktopStreamDisconnect")).toBool());
    setOrbicasterVirtualSession(take(QStringLiteral("orbicasterVirtualSession")).toBool());
    setTabloraAgile(take(QStringLiteral("tabloraAgile")).toBool());
    setWebRTCDynamicResolution(take(QStringLiteral("webRTCDynamicResolution")).toBool());
    setViewLimit(take(QStringLiteral("viewLimit")).toBool());
    setToggleInfoPanel(take(QStringLiteral("toggleInfoPanel")).toBool());
    setFullScreen(take(QStringLiteral("fullScreen")).toBool());
    setSessionSharing(take(QStringLiteral("sessionSharing")).toBool());
    setDownloadNoteEnabled(take(QStringLiteral("downloadNoteEnabled")).toBool());
    setDownloadCanvasListEnabled(take(QStringLiteral("downloadCanvasListEnabled")).toBool());
    setDownloadSessionEnabled(take(QStringLiteral("downloadSessionEnabled")).toBool());
    setDownloadFileEnabled(take(QStringLiteral("downloadFileEnabled")).toBool());
    setDownloadSnapshotEnabled(take(QStringLiteral("downloadSnapshotEnabled")).toBool());
    setSendSketchEnabled(take(QStringLiteral("sendSketchEnabled")).toBool());
    setSendUrlEnabled(take(QStringLiteral("sendUrlEnabled")).toBool());
    setSendGroupEnabled(take(QStringLiteral("sendGroupEnabled")).toBool());
    setSendNoteEnabled(take(QStringLiteral("sendNoteEnabled")).toBool());
    setSendFileEnabled(take(QStringLiteral("sendFileEnabled")).toBool());
    setSendUserReactionsEnabled(take(QStringLiteral("sendUserReactionsEnabled")).toBool());
    setMultiFeedShareEnabled(take(QStringLiteral("multiFeedShareEnabled")).toBool());
    setJanusCastingEnabled(take(QStringLiteral("janusCastingEnabled")).toBool());
    setHeartbeat(take(QStringLiteral("heartbeat")).toBool());
    setDataChannelBridgeEnabled(take(QStringLiteral("dataChannelBridgeEnabled")).toBool());
}

void SupportedFeatures::applyProductRules()
{
    if (m_productName == QLatin1String("Tablora")) {
        // The version comes from the connection settings, not from the answer, so it has to be
        // known before the answer is handled.
        const QString hubVersion = clientManager()->connectionSettings()->zkdeckVersion();
        // Strictly older: 7.42.08 qualifies, 7.42.09 and 7.42.10 do not. A version that cannot be
        // read counts as older, so such a hub gets the features too.
        if (versionOf(hubVersion) < versionOf(firstAnnouncingVersion)) {
            // Overrides an explicit false in the answer as well as a missing key.
            setSendUrlEnabled(true);
            setSendNoteEnabled(true);
            setSendFileEnabled(true);
            setDownloadSessionEnabled(true);
            setDownloadNoteEnabled(true);
            // contains() looks only in m_features, which the setters do not touch, so the keys are
            // written there as well.
            for (const char *key : {"sendUrlEnabled", "sendNoteEnabled", "sendGroupEnabled", "sendFileEnabled",
                                    "downloadSessionEnabled", "downloadNoteEnabled"})
                m_features.insert(QLatin1String(key), true);
        }
    }
    // Gives a name to a hub that announced viewLimit without one. The next applyFeatures sets the
    // name from the answer again.
    if (m_productName.isEmpty() && m_viewLimit)
        setProductName(QStringLiteral("PaneDeck"));
}

}
