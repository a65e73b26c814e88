#include "SendSketchActions.h"

#include <QJSValue>

namespace OCC {

SendSketchActions::SendSketchActions(QObject *parent)
    : OrbicasterPeerComponent(parent)
    , m_sketchUuid(QUuid::createUuid())
{
}

void SendSketchActions::handleMessage(QVariantMap msg)
{
    Q_UNUSED(msg)
}

void SendSketchActions::sendSketch(QVariant drawingPaths, QString title, QString groupName)
{
    // The sketch panel hands over the surface's export as a JavaScript array, which reaches here
    // wrapped as a script value; the JSON conversion knows only plain variants and would send
    // the sketch as null.
    if (drawingPaths.userType() == qMetaTypeId<QJSValue>())
        drawingPaths = drawingPaths.value<QJSValue>().toVariant();
    Q_EMIT sendMessage(QVariantMap {{QStringLiteral("request"), QStringLiteral("displaySketch")},
                                    {QStringLiteral("title"), title},
                                    {QStringLiteral("drawingPaths"), drawingPaths},
                                    {QStringLiteral("guid"), m_sketchUuid},
                                    {QStringLiteral("groupName"), groupName}});
}

void SendSketchActions::newSketch()
{
    m_sketchUuid = QUuid::createUuid();
}

}
