/*
 * Builds a feed that starts unmuted, with empty names and an invalid colour.
 */
#include "VCFeed.h"

namespace OCC {

VCFeed::VCFeed(QObject *parent)
    : QObject(parent)
{
}

}
