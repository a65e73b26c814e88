/*
 * Exposes the hub's feature set as bindable properties, each feature with a getter, a setter and a
 * change signal, plus a lookup by key in the raw answer. A round starts with
 * requestSupportedFeatures and ends in gotSupportFeatures, featuresTimeout or a disconnection,
 * while connectionStatus goes from Connecting to Connected or Closed. Before the first answer the
 * flags are false and the name and lists empty, so a feature counts as absent until the hub
 * announces it or a product rule switches it on. The setters are public, but writing one changes
 * the property alone, not the raw map.
 */
#pragma once

#include "ConnectionStatusType.h"
#include "OrbicasterPeerComponent.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

// A forward declaration is enough for the m_replyTimer pointer; the implementation includes the
// full type.
class QTimer;

namespace OCC {

// The last session step: asks the hub what it supports and holds the answer for the rest of the
// client, as properties and as the raw map for lookups by key.
class SupportedFeatures : public OrbicasterPeerComponent
{
    Q_OBJECT
    Q_PROPERTY(ConnectionStatusType::Value connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)
    Q_PROPERTY(QString productName READ productName WRITE setProductName NOTIFY productNameChanged)
    Q_PROPERTY(QStringList supportedFiles READ supportedFiles WRITE setSupportedFiles NOTIFY supportedFilesChanged)
    Q_PROPERTY(QStringList orbicasterManagement READ orbicasterManagement WRITE setOrbicasterManagement NOTIFY orbicasterManagementChanged)
    Q_PROPERTY(bool touchBack READ touchBack WRITE setTouchBack NOTIFY touchBackChanged)
    Q_PROPERTY(bool showScreen READ showScreen WRITE setShowScreen NOTIFY showScreenChanged)
    Q_PROPERTY(bool orbicasterView READ orbicasterView WRITE setOrbicasterView NOTIFY orbicasterViewChanged)
    Q_PROPERTY(bool multipleStreamSupport READ multipleStreamSupport WRITE setMultipleStreamSupport NOTIFY multipleStreamSupportChanged)
    Q_PROPERTY(bool forceDesktopStreamDisconnect READ forceDesktopStreamDisconnect WRITE setForceDesktopStreamDisconnect NOTIFY forceDesktopStreamDisconnectChanged)
    Q_PROPERTY(bool orbicasterVirtualSession READ orbicasterVirtualSession WRITE setOrbicasterVirtualSession NOTIFY orbicasterVirtualSessionChanged)
    Q_PROPERTY(bool tabloraAgile READ tabloraAgile WRITE setTabloraAgile NOTIFY tabloraAgileChanged)
    Q_PROPERTY(bool webRTCDynamicResolution READ webRTCDynamicResolution WRITE setWebRTCDynamicResolution NOTIFY webRTCDynamicResolutionChanged)
    Q_PROPERTY(bool viewLimit READ viewLimit WRITE setViewLimit NOTIFY viewLimitChanged)
    Q_PROPERTY(bool toggleInfoPanel READ toggleInfoPanel WRITE setToggleInfoPanel NOTIFY toggleInfoPanelChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE setFullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(bool sessionSharing READ sessionSharing WRITE setSessionSharing NOTIFY sessionSharingChanged)
    Q_PROPERTY(bool downloadNoteEnabled READ downloadNoteEnabled WRITE setDownloadNoteEnabled NOTIFY downloadNoteEnabledChanged)
    Q_PROPERTY(bool downloadCanvasListEnabled READ downloadCanvasListEnabled WRITE setDownloadCanvasListEnabled NOTIFY downloadCanvasListEnabledChanged)
    Q_PROPERTY(bool downloadSessionEnabled READ downloadSessionEnabled WRITE setDownloadSessionEnabled NOTIFY downloadSessionEnabledChanged)
    Q_PROPERTY(bool downloadFileEnabled READ downloadFileEnabled WRITE setDownloadFileEnabled NOTIFY downloadFileEnabledChanged)
    Q_PROPERTY(bool downloadSnapshotEnabled READ downloadSnapshotEnabled WRITE setDownloadSnapshotEnabled NOTIFY downloadSnapshotEnabledChanged)
    Q_PROPERTY(bool sendSketchEnabled READ sendSketchEnabled WRITE setSendSketchEnabled NOTIFY sendSketchEnabledChanged)
    Q_PROPERTY(bool sendUrlEnabled READ sendUrlEnabled WRITE setSendUrlEnabled NOTIFY sendUrlEnabledChanged)
    Q_PROPERTY(bool sendGroupEnabled READ sendGroupEnabled WRITE setSendGroupEnabled NOTIFY sendGroupEnabledChanged)
    Q_PROPERTY(bool sendNoteEnabled READ sendNoteEnabled WRITE setSendNoteEnabled NOTIFY sendNoteEnabledChanged)
    Q_PROPERTY(bool sendFileEnabled READ sendFileEnabled WRITE setSendFileEnabled NOTIFY sendFileEnabledChanged)
    Q_PROPERTY(bool sendUserReactionsEnabled READ sendUserReactionsEnabled WRITE setSendUserReactionsEnabled NOTIFY sendUserReactionsEnabledChanged)
    Q_PROPERTY(bool multiFeedShareEnabled READ multiFeedShareEnabled WRITE setMultiFeedShareEnabled NOTIFY multiFeedShareEnabledChanged)
    Q_PROPERTY(bool janusCastingEnabled READ janusCastingEnabled WRITE setJanusCastingEnabled NOTIFY janusCastingEnabledChanged)
    Q_PROPERTY(bool heartbeat READ heartbeat WRITE setHeartbeat NOTIFY heartbeatChanged)
    Q_PROPERTY(bool dataChannelBridgeEnabled READ dataChannelBridgeEnabled WRITE setDataChannelBridgeEnabled NOTIFY dataChannelBridgeEnabledChanged)

public:
    // In milliseconds, counted from the latest request.
    static constexpr int replyTimeoutMs = 2000;
    // Hubs of the family older than this do not announce the content features they have.
    static const QString firstAnnouncingVersion;

    // Sends nothing by itself; the status stays Closed until requestSupportedFeatures is called.
    explicit SupportedFeatures(QObject *parent = nullptr);

    // Has no public setter: the request, the answer, the timeout and the disconnection are what
    // move it.
    ConnectionStatusType::Value connectionStatus() const { return m_connectionStatus; }
    QString productName() const { return m_productName; }
    // The product rules call this too, so the name may be one the hub did not send.
    void setProductName(const QString &value);
    QStringList supportedFiles() const { return m_supportedFiles; }
    void setSupportedFiles(const QStringList &value);
    QStringList orbicasterManagement() const { return m_orbicasterManagement; }
    void setOrbicasterManagement(const QStringList &value);
    // From here on the flags follow one pattern: each takes its value from the answer's key of the
    // same name.
    bool touchBack() const { return m_touchBack; }
    void setTouchBack(bool value);
    bool showScreen() const { return m_showScreen; }
    void setShowScreen(bool value);
    bool orbicasterView() const { return m_orbicasterView; }
    void setOrbicasterView(bool value);
    bool multipleStreamSupport() const { return m_multipleStreamSupport; }
    void setMultipleStreamSupport(bool value);
    bool forceDesktopStreamDisconnect() const { return m_forceDesktopStreamDisconnect; }
    void setForceDesktopStreamDisconnect(bool value);
    bool orbicasterVirtualSession() const { return m_orbicasterVirtualSession; }
    void setOrbicasterVirtualSession(bool value);
    bool tabloraAgile() const { return m_tabloraAgile; }
    void setTabloraAgile(bool value);
    bool webRTCDynamicResolution() const { return m_webRTCDynamicResolution; }
    void setWebRTCDynamicResolution(bool value);
    // If the hub sent no product name, a true value here makes the product rules fill one in.
    bool viewLimit() const { return m_viewLimit; }
    void setViewLimit(bool value);
    bool toggleInfoPanel() const { return m_toggleInfoPanel; }
    void setToggleInfoPanel(bool value);
    bool fullScreen() const { return m_fullScreen; }
    void setFullScreen(bool value);
    // SessionInfo reads this each time it starts updates: true makes it ask the hub to push
    // changes, false makes it poll.
    bool sessionSharing() const { return m_sessionSharing; }
    void setSessionSharing(bool value);
    // The product rules switch this on for a hub of the family older than firstAnnouncingVersion,
    // whatever its answer said. The same goes for downloadSessionEnabled, sendUrlEnabled,
    // sendNoteEnabled and sendFileEnabled.
    bool downloadNoteEnabled() const { return m_downloadNoteEnabled; }
    void setDownloadNoteEnabled(bool value);
    bool downloadCanvasListEnabled() const { return m_downloadCanvasListEnabled; }
    void setDownloadCanvasListEnabled(bool value);
    bool downloadSessionEnabled() const { return m_downloadSessionEnabled; }
    void setDownloadSessionEnabled(bool value);
    bool downloadFileEnabled() const { return m_downloadFileEnabled; }
    void setDownloadFileEnabled(bool value);
    bool downloadSnapshotEnabled() const { return m_downloadSnapshotEnabled; }
    void setDownloadSnapshotEnabled(bool value);
    bool sendSketchEnabled() const { return m_sendSketchEnabled; }
    void setSendSketchEnabled(bool value);
    bool sendUrlEnabled() const { return m_sendUrlEnabled; }
    void setSendUrlEnabled(bool value);
    bool sendGroupEnabled() const { return m_sendGroupEnabled; }
    void setSendGroupEnabled(bool value);
    bool sendNoteEnabled() const { return m_sendNoteEnabled; }
    void setSendNoteEnabled(bool value);
    bool sendFileEnabled() const { return m_sendFileEnabled; }
    void setSendFileEnabled(bool value);
    bool sendUserReactionsEnabled() const { return m_sendUserReactionsEnabled; }
    void setSendUserReactionsEnabled(bool value);
    bool multiFeedShareEnabled() const { return m_multiFeedShareEnabled; }
    void setMultiFeedShareEnabled(bool value);
    bool janusCastingEnabled() const { return m_janusCastingEnabled; }
    void setJanusCastingEnabled(bool value);
    bool heartbeat() const { return m_heartbeat; }
    void setHeartbeat(bool value);
    bool dataChannelBridgeEnabled() const { return m_dataChannelBridgeEnabled; }
    void setDataChannelBridgeEnabled(bool value);

    // Also finds keys that have no property of their own. An empty or unknown key gives false, and
    // so does a known key whose value is false.
    Q_INVOKABLE bool contains(QString feature) const;

    // Forgets the last hub's answer, so a new hub starts from nothing.
    void reset();

Q_SIGNALS:
    // Connected is announced once the features are set, just before gotSupportFeatures.
    void connectionStatusChanged(ConnectionStatusType::Value value);
    // While an answer is being applied, the feature signals go out one at a time, so a slot that
    // reads another feature may still get its previous value. Code that needs several features
    // together should wait for gotSupportFeatures.
    void productNameChanged(QString value);
    void supportedFilesChanged(QStringList value);
    void orbicasterManagementChanged(QStringList value);
    void touchBackChanged(bool value);
    void showScreenChanged(bool value);
    void orbicasterViewChanged(bool value);
    void multipleStreamSupportChanged(bool value);
    void forceDesktopStreamDisconnectChanged(bool value);
    void orbicasterVirtualSessionChanged(bool value);
    void tabloraAgileChanged(bool value);
    void webRTCDynamicResolutionChanged(bool value);
    void viewLimitChanged(bool value);
    void toggleInfoPanelChanged(bool value);
    void fullScreenChanged(bool value);
    void sessionSharingChanged(bool value);
    void downloadNoteEnabledChanged(bool value);
    void downloadCanvasListEnabledChanged(bool value);
    void downloadSessionEnabledChanged(bool value);
    void downloadFileEnabledChanged(bool value);
    void downloadSnapshotEnabledChanged(bool value);
    void sendSketchEnabledChanged(bool value);
    void sendUrlEnabledChanged(bool value);
    void sendGroupEnabledChanged(bool value);
    void sendNoteEnabledChanged(bool value);
    void sendFileEnabledChanged(bool value);
    void sendUserReactionsEnabledChanged(bool value);
    void multiFeedShareEnabledChanged(bool value);
    void janusCastingEnabledChanged(bool value);
    void heartbeatChanged(bool value);
    void dataChannelBridgeEnabledChanged(bool value);
    // Emitted at the end of each answer, even one that changed nothing, when the properties and
    // the raw map are complete.
    void gotSupportFeatures();
    // Emitted when the latest request got no answer within replyTimeoutMs; the status is already
    // Closed by then.
    void featuresTimeout();

public Q_SLOTS:
    // May be called again while a request is pending: the wait then starts over in full.
    void requestSupportedFeatures();
    // Takes an updateSupportedFeatures message whether or not a request is pending, so a hub can
    // send a new set in mid-session. Messages with another request name are left alone.
    void handleMessage(QVariantMap msg) override;
    // Ends a pending wait without featuresTimeout. The features stay as they were; clearing them
    // is left to reset.
    void handleDisconnect() override;
    // Leaves the features alone. An answer that comes later is still applied and turns the status
    // to Connected.
    void onTimeout();

private:
    void setConnectionStatus(ConnectionStatusType::Value status);
    // Does nothing when there is no timer, so callers need not check whether a wait is running.
    void releaseReplyTimer();
    // Replaces the whole set: a key missing from the map turns its property false or empty instead
    // of leaving the last hub's value.
    void applyFeatures(const QVariantMap &features);
    void applyProductRules();

    ConnectionStatusType::Value m_connectionStatus = ConnectionStatusType::Closed;
    // Can differ from the productName entry of m_features once the product rules have run.
    QString m_productName;
    QStringList m_supportedFiles;
    QStringList m_orbicasterManagement;
    // The flags start with the values reset gives them, so a new object and a reset one report the
    // same features.
    bool m_touchBack = false;
    bool m_showScreen = false;
    bool m_orbicasterView = false;
    bool m_multipleStreamSupport = false;
    bool m_forceDesktopStreamDisconnect = false;
    bool m_orbicasterVirtualSession = false;
    bool m_tabloraAgile = false;
    bool m_webRTCDynamicResolution = false;
    bool m_viewLimit = false;
    bool m_toggleInfoPanel = false;
    bool m_fullScreen = false;
    bool m_sessionSharing = false;
    bool m_downloadNoteEnabled = false;
    bool m_downloadCanvasListEnabled = false;
    bool m_downloadSessionEnabled = false;
    bool m_downloadFileEnabled = false;
    bool m_downloadSnapshotEnabled = false;
    bool m_sendSketchEnabled = false;
    bool m_sendUrlEnabled = false;
    bool m_sendGroupEnabled = false;
    bool m_sendNoteEnabled = false;
    bool m_sendFileEnabled = false;
    bool m_sendUserReactionsEnabled = false;
    bool m_multiFeedShareEnabled = false;
    bool m_janusCastingEnabled = false;
    bool m_heartbeat = false;
    bool m_dataChannelBridgeEnabled = false;
    // Null when no wait was started or the last one was released. After a timeout it still points
    // to the expired timer, until the next request, answer or disconnection releases it.
    QTimer *m_replyTimer = nullptr;
    // The raw answer that contains() reads. It gains empty entries for expected keys the hub left
    // out, so the presence of a key does not show that the hub sent it.
    QVariantMap m_features;
};

}
