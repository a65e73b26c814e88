#include "TLWebRTCManager.h"

#include "CaptureInfo.h"
#include "TLWebRTCManagerPrivate.h"

#include <QMetaType>

TLWebRTCManager::TLWebRTCManager(QObject *parent)
    : QObject(parent)
{
}

TLWebRTCManager::~TLWebRTCManager() = default;

QSharedPointer<TLWebRTCManager> TLWebRTCManager::create()
{
    return TLWebRTCManagerPrivate::create();
}

void registerWebRTCMetaTypes()
{
    qRegisterMetaType<TLPeerConnection::ConnectionState>("ConnectionState");
    qRegisterMetaType<QSharedPointer<TLMediaStream>>("QSharedPointer<TLMediaStream>");
    registerCaptureInfoTypes();
}
