#pragma once

#include "OrbicasterComponent.h"

namespace OCC {

// Talks over the signalling messenger; connected once the hub accepted the password.
class OrbicasterSignalingComponent : public OrbicasterComponent
{
    Q_OBJECT

public:
    explicit OrbicasterSignalingComponent(QObject *parent = nullptr);
};

}
