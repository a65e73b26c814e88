#pragma once

// The laptop's way into a session with a test hub, as the user takes it: the hub is up with a
// password, the laptop connects with what the user would type, is asked for the password and
// gives it. Call it inside a test function: it fails the test when a step does not happen.

#include "CastingHubSide.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"

#include <QSignalSpy>
#include <QtTest>

namespace HubSession {

inline void open(OrbicasterClientManager *manager, CastingHubSide &hub, const QString &password, int patience)
{
    QTRY_VERIFY_WITH_TIMEOUT(hub.ready(), patience);
    hub.setPassword(password);
    OCC::PasswordValidation *validation = manager->passwordValidation();
    QSignalSpy required(validation, &OCC::PasswordValidation::passwordRequired);
    manager->connectUsingInfo(hub.connectInfo());
    QTRY_COMPARE_WITH_TIMEOUT(required.count(), 1, patience);
    validation->setPassword(password);
    validation->validate();
    QTRY_VERIFY_WITH_TIMEOUT(manager->connectionStatus() == ConnectionStatusType::Connected, patience);
}

}
