/*
 * Hands the parent to QObject, which deletes the manager with it.
 */
#include "OrbicasterBaseManager.h"

OrbicasterBaseManager::OrbicasterBaseManager(QObject *parent)
    : QObject(parent)
{
}
