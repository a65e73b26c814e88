/*
 * Forwards the manager's static entry points to the private implementation, the peer connection
 * class and the shared factory, and registers the types that queued signals and QML look up at run
 * time.
 */
#include "TLWebRTCManager.h"

#include "CaptureInfo.h"
#include "DeviceFrameProvider.h"
#include "DeviceObject.h"
#include "SharedPeerConnectionFactory.h"
#include "TLWebRTCManagerPrivate.h"

#include <QMetaType>
#include <QtQml>

TLWebRTCManager::TLWebRTCManager(QObject *parent)
    : QObject(parent)
{
}

TLWebRTCManager::~TLWebRTCManager() = default;

QSharedPointer<TLWebRTCManager> TLWebRTCManager::create()
{
    return TLWebRTCManagerPrivate::create();
}

bool TLWebRTCManager::setDownloadDirectory(const QDir &directory)
{
    return TLPeerConnection::setDownloadDirectory(directory);
}

void TLWebRTCManager::shutdown()
{
    // Peer connections are made from the shared factory, so they are closed before it shuts down;
    // managers living in other threads are only counted and logged.
    TLWebRTCManagerPrivate::closeEveryManager();
    SharedPeerConnectionFactory::instance()->shutdown();
}

void registerWebRTCMetaTypes()
{
    // Qt can look up a queued argument by its type name as text, so the spelling of these strings
    // matters.
    qRegisterMetaType<TLPeerConnection::ConnectionState>("ConnectionState");
    qRegisterMetaType<TLPeerConnection::IceState>("TLPeerConnection::IceState");
    qRegisterMetaType<TLPeerConnection::FileLoss>("TLPeerConnection::FileLoss");
    qRegisterMetaType<TLPeerConnection::FileSendFailure>("TLPeerConnection::FileSendFailure");
    qRegisterMetaType<QSharedPointer<TLMediaStream>>("QSharedPointer<TLMediaStream>");
    qRegisterMetaType<DeviceObject *>("DeviceObject*");
    registerCaptureInfoTypes();
    qmlRegisterType<DeviceFrameProvider>("DeviceFrameProvider", 1, 0, "DeviceFrameProvider");
}
