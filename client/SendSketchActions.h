#pragma once

#include "OrbicasterPeerComponent.h"

#include <QString>
#include <QUuid>
#include <QVariant>

namespace OCC {

// Puts a sketch on the hub canvas. Like a note, a sketch keeps its uuid across sends, so the hub
// updates it in place until newSketch starts another.
class SendSketchActions : public OrbicasterPeerComponent
{
    Q_OBJECT

public:
    explicit SendSketchActions(QObject *parent = nullptr);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    // drawingPaths: the drawing surface's stroke list; the hub reads it in exactly the form the
    // surface exports it, so it goes out untouched.
    void sendSketch(QVariant drawingPaths, QString title, QString groupName);
    void newSketch();

private:
    QUuid m_sketchUuid;
};

}
