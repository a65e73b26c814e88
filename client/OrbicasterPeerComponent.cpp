/*
 * Only passes the parent on to the common component base.
 */
#include "OrbicasterPeerComponent.h"

namespace OCC {

OrbicasterPeerComponent::OrbicasterPeerComponent(QObject *parent)
    : OrbicasterComponent(parent)
{
}

}
