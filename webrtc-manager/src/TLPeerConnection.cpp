#include "TLPeerConnection.h"

TLPeerConnection::TLPeerConnection(QObject *parent)
    : QObject(parent)
{
}

TLPeerConnection::~TLPeerConnection() = default;
