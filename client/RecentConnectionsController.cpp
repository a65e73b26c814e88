/*
 * Keeps the list of hubs in memory, in a JSON file and in a filtered view. Each time connection
 * settings arrive, the hub's entry is built from the settings and the route, moved to the front by
 * admitted, saved and announced. The view is derived: a change of the list or of the filter text
 * runs runFilter through the signals connected in the constructor. Code that changes
 * m_connectionHistory directly must therefore emit connectionHistoryChanged itself, or the view
 * goes stale.
 */
#include "RecentConnectionsController.h"

#include "ApplicationLogging.h"
#include "ApplicationSettingsManager.h"
#include "ConnectionSettings.h"
#include "JsonHelpers.h"
#include "OrbicasterClientManager.h"
#include "RabbitSignalingMessenger.h"
#include "TLCommon.h"
#include "WebSocketSignalingMessenger.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

const QString ipKey = QStringLiteral("ip");
const QString keyKey = QStringLiteral("key");
const QString macAddressKey = QStringLiteral("macAddress");
const QString nameKey = QStringLiteral("name");

// An entry that is no map, or lacks the key, gives an empty text. Odd items in a history file thus
// need no special handling by the callers.
QString entryText(const QVariant &entry, const QString &key)
{
    return entry.toMap().value(key).toString();
}

// One hub, as far as this list can tell: the MAC address the hub gave and the key of its route.
// A hub that claims another hub's MAC address under a key of its own gets an entry of its own.
bool sameHub(const QVariant &entry, const QVariantMap &current)
{
    const QString mac = entryText(entry, macAddressKey);
    // An empty MAC address identifies nobody, so entries without one are never merged, even when
    // their keys agree.
    if (mac.isEmpty() || mac != current.value(macAddressKey).toString())
        return false;
    // The address plays no part in the comparison: a hub that comes back under a new address, with
    // the same MAC address and key, replaces its old entry.
    return TLCommon::normalizeConnectionInfo(entryText(entry, keyKey))
           == TLCommon::normalizeConnectionInfo(current.value(keyKey).toString());
}

}

const QString RecentConnectionsController::fileName = QStringLiteral("connectionHistory.json");

RecentConnectionsController::RecentConnectionsController(QObject *parent)
    : QObject(parent)
{
    connect(this, &RecentConnectionsController::filterChanged, this, &RecentConnectionsController::runFilter);
    connect(this, &RecentConnectionsController::connectionHistoryChanged, this, &RecentConnectionsController::runFilter);
    // Loaded after the two connections above, so that the change signal fills the filtered view as
    // well. For an empty history the setter sees no change and emits nothing, and both lists stay
    // empty.
    loadConnectionHistory();
    connect(OrbicasterClientManager::instance()->connectionSettings(), &OCC::ConnectionSettings::recievedConnectionSettings,
            this, &RecentConnectionsController::onConnectionSettings);
}

// Changes the list in memory only. The file is written when a hub is admitted or removed, not
// here.
void RecentConnectionsController::setConnectionHistory(const QVariantList &value)
{
    if (m_connectionHistory == value)
        return;
    m_connectionHistory = value;
    Q_EMIT connectionHistoryChanged(m_connectionHistory);
}

// A value set from outside lasts only until runFilter next computes the view.
void RecentConnectionsController::setFilteredConnectionHistory(const QVariantList &value)
{
    if (m_filteredConnectionHistory == value)
        return;
    m_filteredConnectionHistory = value;
    Q_EMIT filteredConnectionHistoryChanged(m_filteredConnectionHistory);
}

void RecentConnectionsController::setFilter(const QString &value)
{
    if (m_filter == value)
        return;
    m_filter = value;
    Q_EMIT filterChanged(m_filter);
}

QString RecentConnectionsController::historyFilePath()
{
    return ApplicationSettingsManager::instance()->configDirectory().filePath(fileName);
}

QVariantMap RecentConnectionsController::currentConnectionEntry()
{
    OrbicasterClientManager *manager = OrbicasterClientManager::instance();
    const OCC::ConnectionSettings *settings = manager->connectionSettings();
    QVariantMap entry {{ipKey, settings->IP()},
                       {keyKey, settings->key()},
                       {macAddressKey, settings->macAddress()},
                       {nameKey, settings->name()}};
    // What the hub says about itself is only its word; the route is what reached it.
    SignalingMessenger *messenger = manager->signalingMessenger();
    // Each kind of route replaces just the one field it proves: a Rabbit route the key, a
    // WebSocket route the address. The other field stays as the hub gave it, and with any other
    // messenger, or none, both do.
    if (qobject_cast<RabbitSignalingMessenger *>(messenger))
        entry.insert(keyKey, messenger->connectionInfo());
    else if (qobject_cast<WebSocketSignalingMessenger *>(messenger))
        entry.insert(ipKey, messenger->connectionInfo());
    return entry;
}

QVariantList RecentConnectionsController::readHistory(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened is treated as an empty history without a log line, as on the
    // first start.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QByteArray content = file.readAll();
    file.close();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError)
        OCLOG_ERROR("Parse failed");
    else if (!document.isArray())
        OCLOG_WARN("Recent connections: {} holds no list, ignoring it", path);
    // Covers the failures above too: array() gives an empty array for a document that failed to
    // parse or holds something other than a list.
    return document.array().toVariantList();
}

QVariantList RecentConnectionsController::admitted(QVariantList history, const QVariantMap &current)
{
    // Runs backwards because removeAt shifts the later entries down. With the history B, A, C and
    // a new entry for A, the result is the new A, B, C. The list is a by-value parameter, so the
    // caller's own stays unchanged.
    for (int i = history.size() - 1; i >= 0; --i) {
        if (sameHub(history.at(i), current))
            history.removeAt(i);
    }
    // Must follow the loop, which would otherwise find the new entry to be the same hub as itself
    // and remove it.
    history.prepend(current);
    return history;
}

QVariantList RecentConnectionsController::filtered(const QVariantList &history, const QString &text)
{
    if (text.isEmpty())
        return history;
    // Matches keep the order of the history, so the view is newest first as well.
    QVariantList matching;
    for (const QVariant &entry : history) {
        if (entryText(entry, keyKey).contains(text, Qt::CaseInsensitive)
            || entryText(entry, ipKey).contains(text, Qt::CaseSensitive)
            || entryText(entry, nameKey).contains(text, Qt::CaseInsensitive))
            matching.append(entry);
    }
    return matching;
}

bool RecentConnectionsController::holdsKey(const QString &text) const
{
    const QString wanted = TLCommon::normalizeConnectionInfo(text);
    // Entries may have an empty key, for instance for a hub reached by address. Without this check
    // an empty text would match them.
    if (wanted.isEmpty())
        return false;
    for (const QVariant &entry : m_connectionHistory) {
        if (TLCommon::normalizeConnectionInfo(entryText(entry, keyKey)) == wanted)
            return true;
    }
    return false;
}

void RecentConnectionsController::loadConnectionHistory()
{
    setConnectionHistory(readHistory(historyFilePath()));
}

void RecentConnectionsController::saveConnectionHistory()
{
    const QString path = historyFilePath();
    // A failed write is only logged: the list in memory stays as it is, and the next save writes
    // it whole again.
    if (!writeJsonFile(path, QJsonDocument(QJsonArray::fromVariantList(m_connectionHistory))))
        OCLOG_ERROR("Recent connections: could not write {}", path);
}

void RecentConnectionsController::onConnectionSettings()
{
    // Assigned directly rather than through the setter, so that the file is written before
    // listeners hear of the change. The signal goes out even when the list is the same as before.
    m_connectionHistory = admitted(m_connectionHistory, currentConnectionEntry());
    saveConnectionHistory();
    Q_EMIT connectionHistoryChanged(m_connectionHistory);
}

void RecentConnectionsController::onRemoveRecentConnection(QString macAddress)
{
    // A MAC address that is not in the list changes nothing: no write and no signal.
    for (int i = m_connectionHistory.size() - 1; i >= 0; --i) {
        if (entryText(m_connectionHistory.at(i), macAddressKey) != macAddress)
            continue;
        m_connectionHistory.removeAt(i);
        saveConnectionHistory();
        Q_EMIT connectionHistoryChanged(m_connectionHistory);
        return;
    }
}

void RecentConnectionsController::runFilter()
{
    setFilteredConnectionHistory(filtered(m_connectionHistory, m_filter));
}
