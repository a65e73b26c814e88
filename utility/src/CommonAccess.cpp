/*
 * Forwards QML's requests to start a program or fill the clipboard to TLCommon, keeping no state.
 */
#include "CommonAccess.h"

#include "TLCommon.h"

CommonAccess::CommonAccess(QObject *parent)
    : QObject(parent)
{
}

void CommonAccess::sendCommand(const QString &process, const QStringList &arguments)
{
    TLCommon::sendCommand(process, arguments);
}

void CommonAccess::copyToClipboard(const QString &str)
{
    TLCommon::copyToClipboard(str);
}
