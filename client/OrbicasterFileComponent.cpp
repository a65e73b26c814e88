/*
 * Only passes the parent on; handling received files is left to subclasses.
 */
#include "OrbicasterFileComponent.h"

namespace OCC {

OrbicasterFileComponent::OrbicasterFileComponent(QObject *parent)
    : OrbicasterPeerComponent(parent)
{
}

}
