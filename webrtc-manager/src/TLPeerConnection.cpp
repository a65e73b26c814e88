#include "TLPeerConnection.h"

#include "FileManager.h"

TLPeerConnection::TLPeerConnection(QObject *parent)
    : QObject(parent)
{
}

TLPeerConnection::~TLPeerConnection() = default;

bool TLPeerConnection::setDownloadDirectory(const QDir &directory)
{
    return FileManager::setDownloadDirectory(directory);
}

QDir TLPeerConnection::downloadDirectory()
{
    return FileManager::downloadDirectory();
}
