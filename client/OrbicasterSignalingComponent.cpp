/*
 * Only passes the parent on; the protocol work lies in subclasses.
 */
#include "OrbicasterSignalingComponent.h"

namespace OCC {

OrbicasterSignalingComponent::OrbicasterSignalingComponent(QObject *parent)
    : OrbicasterComponent(parent)
{
}

}
