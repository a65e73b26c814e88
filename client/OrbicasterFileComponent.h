#pragma once

#include "OrbicasterPeerComponent.h"

namespace OCC {

// A peer component that is also handed the files the hub sends.
class OrbicasterFileComponent : public OrbicasterPeerComponent
{
    Q_OBJECT

public:
    explicit OrbicasterFileComponent(QObject *parent = nullptr);

public Q_SLOTS:
    virtual void handleReceivedFile(QString label, QString filepath) = 0;
    virtual void handleError(QString error) = 0;
};

}
