/*
 * Sends notes and single key presses to the hub, both addressed by m_noteUuid, which newNote and
 * editNote switch without sending anything themselves.
 */
#include "SendNoteActions.h"

#include "ApplicationLogging.h"
#include "KeyNames.h"

namespace OCC {

SendNoteActions::SendNoteActions(QObject *parent)
    : OrbicasterPeerComponent(parent)
    , m_noteUuid(QUuid::createUuid())
{
}

void SendNoteActions::handleMessage(QVariantMap msg)
{
    Q_UNUSED(msg)
}

void SendNoteActions::sendNote(QString title, QString note, QColor backgroundColor, QColor foregroundColor,
                               QString groupName)
{
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("displayNote")},
                                    {QStringLiteral("title"), title},
                                    {QStringLiteral("text"), note},
                                    {QStringLiteral("guid"), m_noteUuid},
                                    {QStringLiteral("groupName"), groupName},
                                    {QStringLiteral("foregroundColor"), foregroundColor},
                                    {QStringLiteral("backgroundColor"), backgroundColor}});
}

void SendNoteActions::newNote()
{
    m_noteUuid = QUuid::createUuid();
}

void SendNoteActions::editNote(QUuid uuid)
{
    // A null uuid would leave later sends without a real note to address, so the current one is
    // kept.
    if (uuid.isNull()) {
        OCLOG_WARN("SendNoteActions: a note to change must have a uuid; the current note stays");
        return;
    }
    m_noteUuid = uuid;
}

void SendNoteActions::sendKeyToNote(QString text, int code)
{
    const QString name = keyNameForCode(code);
    // The name wins over the text, because keys such as Return can also carry a text, a control
    // character. Only a code without a name falls back to the text.
    const QString key = name.isEmpty() ? text : name;
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("remoteKeyboardEvent")},
                                    {QStringLiteral("guid"), m_noteUuid},
                                    {QStringLiteral("data"), QVariantMap {{QStringLiteral("key"), key}}}});
}

}
