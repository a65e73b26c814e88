#include "QmlDebug.h"

#include <QDebug>

QmlDebug::QmlDebug(QObject *parent)
    : QObject(parent)
{
}

QVariant QmlDebug::debug() const
{
    return m_debug;
}

void QmlDebug::setDebug(const QVariant &value)
{
    // Printed on every write, equal or not: each write is a print request.
    qDebug().noquote() << value.toString();
    m_debug = value;
}
