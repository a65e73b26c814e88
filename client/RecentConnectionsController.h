#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The hubs this laptop has been admitted to, newest first, one entry per hub, kept in
// "connectionHistory.json" in the per-user configuration folder; with a view of the list filtered
// by the text the user is typing.
class RecentConnectionsController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList connectionHistory READ connectionHistory WRITE setConnectionHistory NOTIFY connectionHistoryChanged)
    Q_PROPERTY(QVariantList filteredConnectionHistory READ filteredConnectionHistory WRITE setFilteredConnectionHistory
                   NOTIFY filteredConnectionHistoryChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)

public:
    static const QString fileName;

    explicit RecentConnectionsController(QObject *parent = nullptr);

    QVariantList connectionHistory() const { return m_connectionHistory; }
    void setConnectionHistory(const QVariantList &value);
    QVariantList filteredConnectionHistory() const { return m_filteredConnectionHistory; }
    void setFilteredConnectionHistory(const QVariantList &value);
    QString filter() const { return m_filter; }
    void setFilter(const QString &value);

    static QString historyFilePath();

    // The entry of the hub that just admitted this client, with the key or address of the route the
    // session actually took in place of what the hub claims for it.
    static QVariantMap currentConnectionEntry();

    // The list a history file holds; a missing file is an empty history. The file is the user's
    // and may hold anything: a file that is no JSON list is logged and read as empty.
    static QVariantList readHistory(const QString &path);
    // The history once the hub of entry current admitted this client: its entry first, and no
    // other entry of the same hub.
    static QVariantList admitted(QVariantList history, const QVariantMap &current);
    // The entries whose key, address or name contain text; all of them for an empty text.
    static QVariantList filtered(const QVariantList &history, const QString &text);

    // Whether text names the key of a hub in the history, dashes and case aside.
    Q_INVOKABLE bool holdsKey(const QString &text) const;

Q_SIGNALS:
    void connectionHistoryChanged(QVariantList value);
    void filteredConnectionHistoryChanged(QVariantList value);
    void filterChanged(QString value);

public Q_SLOTS:
    void onConnectionSettings();
    void onRemoveRecentConnection(QString macAddress);
    void runFilter();

private:
    void loadConnectionHistory();
    void saveConnectionHistory();

    QVariantList m_connectionHistory;
    QVariantList m_filteredConnectionHistory;
    QString m_filter;
};
