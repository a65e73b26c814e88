#pragma once

#include "OrbicasterPeerComponent.h"

#include <QColor>
#include <QString>
#include <QUuid>

namespace OCC {

// Puts a note on the hub canvas and types into it. Every send carries the current note's uuid,
// so sending again updates the same note on the hub until newNote starts another.
class SendNoteActions : public OrbicasterPeerComponent
{
    Q_OBJECT

public:
    explicit SendNoteActions(QObject *parent = nullptr);

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;
    // groupName: the group on the hub canvas to put the note into; empty for the canvas itself.
    void sendNote(QString title, QString note, QColor backgroundColor, QColor foregroundColor, QString groupName);
    void newNote();
    // Makes a note already on the hub canvas the current one, so that the next send changes it.
    void editNote(QUuid uuid);
    // One key typed into the current note: a named key (Return, arrows...) travels as its name,
    // any other key as the text it types.
    void sendKeyToNote(QString text, int code);

private:
    QUuid m_noteUuid;
};

}
