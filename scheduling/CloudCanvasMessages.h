/*
 * Holds the message names and map keys with which requests to the canvas service are built and its
 * answers are told apart and read. Both ends must spell them alike, so changing a text here
 * changes the protocol.
 */
#pragma once

#include <QString>

// The cloud canvas service's vocabulary, and the two requests that hand its canvases to the hub.
namespace CloudCanvasMessages {

inline const QString serviceId = QStringLiteral("q7n-cloudCanvas");

inline const QString listRequest = QStringLiteral("user-canvas-list");
inline const QString newRequest = QStringLiteral("user-canvas-new");
inline const QString openRequest = QStringLiteral("user-canvas-open");
inline const QString deleteRequest = QStringLiteral("user-canvas-delete");

inline const QString listMessage = QStringLiteral("server-canvas-list");
inline const QString thumbnailMessage = QStringLiteral("server-canvas-thumbnail");
inline const QString newMessage = QStringLiteral("server-canvas-new");
inline const QString openMessage = QStringLiteral("server-canvas-open");

// Written under the request key of a service answer when it is passed on to the hub, in place of
// whatever stood there.
inline const QString hubNewCanvas = QStringLiteral("user-host-new-canvas");
inline const QString hubOpenCanvas = QStringLiteral("user-host-open-canvas");

inline const QString requestKey = QStringLiteral("request");
// Goes out with the list, new, open and delete requests; a list answer is filed under the address
// it brings back here.
inline const QString emailKey = QStringLiteral("email");
// Serves twice: the wanted name in a request for a new canvas, and the name inside a canvas map.
inline const QString nameKey = QStringLiteral("name");
inline const QString canvasListKey = QStringLiteral("canvasList");

// One canvas, as the service describes it.
inline const QString identifierKey = QStringLiteral("canvasIdentifier");
inline const QString pathKey = QStringLiteral("path");
inline const QString thumbnailPathKey = QStringLiteral("thumbnailPath");
inline const QString membersKey = QStringLiteral("members");
inline const QString insertedAtKey = QStringLiteral("insertedAt");
inline const QString lastUpdatedKey = QStringLiteral("lastUpdated");

}
