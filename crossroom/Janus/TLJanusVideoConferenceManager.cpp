/*
 * Runs a pinned room on the gateway and publishes one screen into it while somebody watches. start
 * makes the client, and startWith gives it the pin and connects its signals before connectToServer
 * opens the socket, so the first session has both. After that the participant updates drive the
 * screen: the first viewer publishes it and the loss of the last one withdraws it, with m_started
 * keeping repeated updates from doing either twice.
 */
#include "TLJanusVideoConferenceManager.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "CaptureInfo.h"
#include "CaptureManager.h"
#include "TLCommon.h"
#include "TLJanusManager.h"
#include "TLSdpModificationMacros.h"
#include "VideoRoomParticipant.h"

#include <QRandomGenerator>

namespace {

DeviceDescription firstScreen()
{
    CaptureManager *captures = CaptureManager::Shared();
    const QList<QSharedPointer<CaptureInfo>> screens = captures ? captures->desktopCaptures() : QList<QSharedPointer<CaptureInfo>>();
    if (screens.isEmpty() || !screens.first())
        return DeviceDescription();
    return DeviceDescription(screens.first().data());
}

}

QSharedPointer<TLJanusVideoConferenceManager> TLJanusVideoConferenceManager::instance()
{
    // The first call fixes the screen, because the captures are listed then; a screen that appears
    // later is not picked up.
    static QSharedPointer<TLJanusVideoConferenceManager> shared;
    if (!shared)
        shared.reset(new TLJanusVideoConferenceManager());
    return shared;
}

TLJanusVideoConferenceManager::TLJanusVideoConferenceManager()
    : TLJanusVideoConferenceManager(firstScreen())
{
}

TLJanusVideoConferenceManager::TLJanusVideoConferenceManager(const DeviceDescription &device)
    : m_device(device)
{
}

TLJanusVideoConferenceManager::~TLJanusVideoConferenceManager()
{
    OCLOG_DEBUG("TLJanusVideoConferenceManager take down instance");
    // The QPointer does not own the client, so it is deleted here; if the client is gone already,
    // the pointer is null and the delete does nothing.
    delete m_manager.data();
}

QString TLJanusVideoConferenceManager::randomPin()
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString pin;
    // Each of the 24 characters is one of 62 drawn from the system's generator, about 143 bits in
    // all; bounded keeps the index between 0 and 61.
    for (int i = 0; i < pinLength; ++i)
        pin.append(alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size())))));
    return pin;
}

void TLJanusVideoConferenceManager::start()
{
    if (m_manager)
        return;
    const QString address = settingValueCapitalized(QStringLiteral("orbicasterKVBAddress")).toString();
    if (address.isEmpty()) {
        OCLOG_INFO("TLJanusVideoConferenceManager: no gateway address, no conference");
        return;
    }
    auto *manager = new TLJanusManager(TLCommon::hostName());
    startWith(manager);
    manager->connectToServer(address);
}

void TLJanusVideoConferenceManager::startWith(TLAbstractJanusManager *manager)
{
    // A null client or a second one is turned away before anything changes, so the pin and the
    // connections belong to one client.
    if (!TL_ASSERT(manager && !m_manager, "the conference has its gateway client already"))
        return;
    m_manager = manager;
    // Set before the first session, so that the room is made with it.
    m_pin = randomPin();
    manager->setPin(m_pin);
    connect(manager, &TLAbstractJanusManager::newSdpMessageSignal, this, &TLJanusVideoConferenceManager::newSdpMessage);
    connect(manager, &TLAbstractJanusManager::didUpdateRoomSignal, this,
            &TLJanusVideoConferenceManager::didUpdateVcmRoomSlot);
    connect(manager, &TLAbstractJanusManager::didUpdateParticipantsSignal, this,
            &TLJanusVideoConferenceManager::didUpdateVcmParticipantsSlot);
    setConferenceEnabled(true);
    m_started = false;
}

QVariant TLJanusVideoConferenceManager::room() const
{
    if (!m_manager)
        return {};
    // Room 0 asks the gateway for a new room: a laptop told so would make rooms of its own.
    const QVariant room = m_manager->room();
    // An id that is not a number fails the conversion and counts as a real room: 1234 and "lobby"
    // are returned as they are, while 0 and "0" give null.
    bool number = false;
    const qlonglong id = room.toLongLong(&number);
    if (!room.isValid() || (number && id == 0))
        return {};
    return room;
}

QString TLJanusVideoConferenceManager::janusAddress() const
{
    // Only a client with a socket of its own has an address to give; for another kind the cast
    // fails and the address is empty.
    const auto *direct = qobject_cast<TLJanusManager *>(m_manager.data());
    return direct ? direct->url() : QString();
}

QString TLJanusVideoConferenceManager::screenCaptureDeviceName() const
{
    return m_device.toJson();
}

void TLJanusVideoConferenceManager::didUpdateVcmRoomSlot(QVariant room)
{
    Q_EMIT didUpdateRoomSignal(room);
}

void TLJanusVideoConferenceManager::didUpdateVcmParticipantsSlot()
{
    if (!m_manager)
        return;
    int viewers = 0;
    const QList<VideoRoomParticipant> participants = m_manager->participants();
    for (const VideoRoomParticipant &participant : participants) {
        // A publisher, a named member that publishes nothing and a nameless member together make
        // one viewer.
        if (!participant.publisher && !participant.display.isEmpty())
            ++viewers;
    }
    // Stored before the signal, so a slot reads the new count, while isStarted still tells the
    // state before this update.
    m_viewers = viewers;
    Q_EMIT didUpdateParticipantsSignal();

    if (viewers == 0) {
        OCLOG_DEBUG("TLJanusVideoConferenceManager : stop");
        if (m_started) {
            m_started = false;
            m_manager->setListenToAllPublishers(false);
            m_manager->unpublishAllDevices();
        }
        return;
    }
    OCLOG_DEBUG("TLJanusVideoConferenceManager : start");
    // Going from 0 to 1 viewer publishes the screen without audio; going from 1 to 2 finds
    // m_started set and changes nothing.
    if (!m_started) {
        OCLOG_DEBUG("Had not started");
        m_started = true;
        m_manager->publishDevice(m_device, false);
    }
}

void TLJanusVideoConferenceManager::setConferenceEnabled(bool enabled)
{
    if (enabled || !m_manager || !settingValueCapitalized(QStringLiteral("orbicasterConference"), false).toBool())
        return;
    // The loop runs over a copy, so unpublishDevice can take entries out of the client's own list
    // meanwhile.
    const QList<DeviceDescription> published = m_manager->publishedDevices();
    for (const DeviceDescription &device : published) {
        if (device != m_device)
            m_manager->unpublishDevice(device);
    }
}

QString TLJanusVideoConferenceManager::newSdpMessage(QString sdp, QString clientIdentifier)
{
    // The identifier alone picks the setting and its fallback: with neither set, ScreenCapture
    // gets 8192 and any other connection 2500.
    const bool screen = clientIdentifier == QLatin1String("ScreenCapture");
    QString kbps = settingValueCapitalized(screen ? QStringLiteral("orbicasterScreenCaptureBitrate")
                                                  : QStringLiteral("orbicasterVCVideoBitrate"))
                       .toString();
    if (kbps.isEmpty())
        kbps = screen ? QStringLiteral("8192") : QStringLiteral("2500");
    return TLSdpModificationMacros::setMediaBitrate(sdp, QStringLiteral("video"), kbps);
}
