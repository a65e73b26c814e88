#pragma once

#include "DeviceDescription.h"
#include "TLAbstractJanusManager.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

// The hub's own video room on the gateway: the laptops' canvas views join it as viewers (members
// that publish nothing), and while at least one is there the hub shows its first screen in it.
//
// The room is made with a random pin that only the hub role hands out, in its conference reply to
// admitted clients, so the gateway keeps everybody else out: whoever is in the room joined with
// the pin. Viewers publish nothing (the relay refuses their offers), so the hub subscribes to no
// publisher of its room.
class TLJanusVideoConferenceManager : public QObject
{
    Q_OBJECT
    // What the hub role puts into its conference reply.
    Q_PROPERTY(QVariant room READ room)
    Q_PROPERTY(QString janusAddress READ janusAddress)
    Q_PROPERTY(QString screenCaptureDeviceName READ screenCaptureDeviceName)
    Q_PROPERTY(QString pin READ pin)

public:
    static QSharedPointer<TLJanusVideoConferenceManager> instance();

    // The screen it shows is fixed here: the first screen the capture service lists, or this
    // machine without a capture when it lists none.
    TLJanusVideoConferenceManager();
    explicit TLJanusVideoConferenceManager(const DeviceDescription &device);
    ~TLJanusVideoConferenceManager() override;

    // Connects to the gateway of "orbicasterKVBAddress", which makes a fresh pinned room; without
    // an address there is no conference. Once.
    void start();
    // The same on a client already made (its transport wired by the caller); the conference owns it.
    void startWith(TLAbstractJanusManager *manager);

    void setConferenceEnabled(bool enabled);

    // The room once the gateway made it; null before that, and while no gateway was reached.
    QVariant room() const;
    QString janusAddress() const;
    QString screenCaptureDeviceName() const;
    QString pin() const { return m_pin; }
    bool isStarted() const { return m_started; }
    int viewerCount() const { return m_viewers; }
    DeviceDescription device() const { return m_device; }
    TLAbstractJanusManager *manager() const { return m_manager; }

    static constexpr int pinLength = 24;

Q_SIGNALS:
    void didUpdateRoomSignal(QVariant room);
    void didUpdateParticipantsSignal();

public Q_SLOTS:
    void didUpdateVcmRoomSlot(QVariant room);
    void didUpdateVcmParticipantsSlot();
    QString newSdpMessage(QString sdp, QString clientIdentifier);

private:
    static QString randomPin();

    bool m_started = false;
    int m_viewers = 0;
    QString m_pin;
    QPointer<TLAbstractJanusManager> m_manager;
    DeviceDescription m_device;
};
