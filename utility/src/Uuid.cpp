/*
 * Hands out random UUID texts through QUuid, keeping no state.
 */
#include "Uuid.h"

#include <QUuid>

Uuid::Uuid(QObject *parent)
    : QObject(parent)
{
}

QString Uuid::create() const
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
