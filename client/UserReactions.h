#pragma once

#include "OrbicasterPeerComponent.h"

namespace OCC {

// The user's raised hand. The hub keeps the hand state of the session: this component tells it
// what the user did and shows what the hub reports.
class UserReactions : public OrbicasterPeerComponent
{
    Q_OBJECT
    // The hand state as the hub last reported it (false between sessions). A view shows it but
    // must not send it: calling sendUserHandRaised when this changes would bounce every report
    // of the hub straight back to it. A write from QML only changes what is shown.
    Q_PROPERTY(bool userHandRaised READ userHandRaised WRITE setUserHandRaised NOTIFY userHandRaisedChanged)

public:
    explicit UserReactions(QObject *parent = nullptr);

    bool userHandRaised() const { return m_userHandRaised; }
    void setUserHandRaised(bool value);

Q_SIGNALS:
    void userHandRaisedChanged(bool value);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    void handleConnect() override;
    void handleDisconnect() override;
    // Raises or lowers the hand on the hub. Call it only from the user's own action (the button's
    // click), never from a change of userHandRaised or of a checked state bound to it; the
    // property follows once the hub reports the new state.
    void sendUserHandRaised(bool userHandRaised);

private:
    bool m_userHandRaised = false;
};

}
