#pragma once

#include <QString>

// The scheduling service's vocabulary. The requests we send are named where they are sent.
namespace SchedulingMessages {

inline const QString checkStatus = QStringLiteral("server-check-status");
inline const QString checkPreference = QStringLiteral("server-check-preference");
inline const QString calendarList = QStringLiteral("server-calendar-list");
inline const QString meetingStart = QStringLiteral("server-meeting-start");
inline const QString meetingWillStart = QStringLiteral("server-meeting-will-start");
inline const QString meetingDelayed = QStringLiteral("server-meeting-delayed");
inline const QString meetingEnd = QStringLiteral("server-meeting-end");
inline const QString meetingAnnounce = QStringLiteral("server-meeting-announce");
inline const QString startList = QStringLiteral("server-start-list");

inline const QString serviceId = QStringLiteral("q7n-scheduler");
// The connection type both service clients ask the broker layer for.
inline const QString connectionType = QStringLiteral("OrbicasterExclusiveSender");
inline const QString clientIdKey = QStringLiteral("ocuid");
// An application whose name starts with this opens no service connection.
inline const QString testPrefix = QStringLiteral("test");

}
