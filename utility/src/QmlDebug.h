#pragma once

#include <QObject>
#include <QVariant>

// A print hook for QML: writing debug prints the value through Qt's message routing, so it
// lands in the shared log like every other line.
class QmlDebug : public QObject
{
    Q_OBJECT
    // No change signal: the property is a write-to-print hook and nothing binds to it.
    Q_PROPERTY(QVariant debug READ debug WRITE setDebug)

public:
    explicit QmlDebug(QObject *parent = nullptr);

    QVariant debug() const;
    void setDebug(const QVariant &value);

private:
    QVariant m_debug;
};
