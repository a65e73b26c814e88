#pragma once

#include "OrbicasterComponent.h"

namespace OCC {

// Talks over the session's data channel (or the bridge); connected once the features are known.
class OrbicasterPeerComponent : public OrbicasterComponent
{
    Q_OBJECT

public:
    explicit OrbicasterPeerComponent(QObject *parent = nullptr);
};

}
