// The recent-connections list against its real file in the test's own configuration folder,
// fed the way a hub's admission feeds it: through the session's connection settings.

#include "CapturedLog.h"
#include "ConnectionSettings.h"
#include "MessageEnvelope.h"
#include "OrbicasterClientManager.h"
#include "RecentConnectionsController.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Tests compare whole maps built here with what the controller holds, so these four keys must be
// exactly the ones a stored entry has. Rows that leave out the last arguments share one key and
// one address, and then differ only by MAC address and name.
QVariantMap entry(const QString &mac, const QString &name, const QString &key = QStringLiteral("abcdefgh"),
                  const QString &ip = QStringLiteral("192.0.2.10"))
{
    return {{QStringLiteral("ip"), ip}, {QStringLiteral("key"), key}, {QStringLiteral("macAddress"), mac}, {QStringLiteral("name"), name}};
}

QStringList names(const QVariantList &list)
{
    QStringList result;
    for (const QVariant &item : list)
        result.append(item.toMap().value(QStringLiteral("name")).toString());
    return result;
}

// A failed QVERIFY returns from this helper only, so the calling test is marked failed but runs
// on. The QFile closes on return, so the content is on disk before a test constructs its
// controller.
void writeFile(const QByteArray &content)
{
    QFile file(RecentConnectionsController::historyFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void writeEntries(const QVariantList &entries)
{
    writeFile(QJsonDocument(QJsonArray::fromVariantList(entries)).toJson());
}

// A missing or unreadable file gives the same empty array as an empty one, so a test that cares
// whether the file is there has to ask QFile::exists.
QByteArray fileContent()
{
    QFile file(RecentConnectionsController::historyFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Content that is not a JSON array also comes back as an empty list, without any failure here.
QVariantList fileEntries()
{
    return QJsonDocument::fromJson(fileContent()).array().toVariantList();
}

// The hub's "validPassword" as the session's connection settings receive it.
void admit(const QVariantMap &hub)
{
    // Translates an entry's keys into the names the admission uses: "name" travels as
    // "displayName", "ip" as "localIPAddress" and "key" as "groupName". The version is extra and
    // does not end up in the stored entry.
    const QVariantMap meta {{QStringLiteral("request"), QStringLiteral("validPassword")},
                            {QStringLiteral("displayName"), hub.value(QStringLiteral("name"))},
                            {QStringLiteral("localIPAddress"), hub.value(QStringLiteral("ip"))},
                            {QStringLiteral("groupName"), hub.value(QStringLiteral("key"))},
                            {QStringLiteral("macAddress"), hub.value(QStringLiteral("macAddress"))},
                            {QStringLiteral("zkdeckVersion"), QStringLiteral("7.33.00")}};
    // The message goes to the settings of the process-wide manager, not to a controller, so a test
    // must construct its controller before calling this. The tests check the list right afterwards
    // without running an event loop.
    OrbicasterClientManager::instance()->connectionSettings()->handleMessage({{MessageEnvelope::metaKey, meta}});
}

}

// Each test prepares the file first and constructs the controller second, because the list is
// expected to be loaded as soon as the constructor returns. The manager, the log and the file
// outlive a single test, and cleanup() resets them between tests and between data rows.
class TestRecentConnections : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;

private Q_SLOTS:
    void initTestCase() { m_log = CapturedLog::attach(); }

    void cleanup()
    {
        // The manager is a singleton, so a connection started by connectUsingInfo() would
        // otherwise reach into the next test.
        OrbicasterClientManager::instance()->disconnectConnection();
        const QString path = RecentConnectionsController::historyFilePath();
        // Two removals, because the path may hold either kind: QFile::remove deletes a regular
        // file, and removeRecursively the folder that unwritableFileIsReported() puts there.
        QFile::remove(path);
        QDir(path).removeRecursively();
        m_log->clear();
    }

    void admissionsKeepOneEntryPerHubNewestFirst()
    {
        // Two adjacent entries of one hub, as an older program could leave them.
        writeEntries({entry(QStringLiteral("aa:01"), QStringLiteral("Old A")), entry(QStringLiteral("aa:01"), QStringLiteral("Older A")),
                      entry(QStringLiteral("bb:02"), QStringLiteral("B"), QStringLiteral("bbbbcccc"))});
        RecentConnectionsController controller;
        // Loading keeps duplicates as they are; they are merged only when their hub is admitted
        // again.
        QCOMPARE(names(controller.connectionHistory()), QStringList({"Old A", "Older A", "B"}));
        QCOMPARE(controller.filteredConnectionHistory(), controller.connectionHistory());
        // Attached after loading, so the counts below cover admissions alone.
        QSignalSpy changed(&controller, &RecentConnectionsController::connectionHistoryChanged);

        // The entry with bb:02 moves from last to first with its new name and address, while the
        // two aa:01 entries stay untouched.
        admit(entry(QStringLiteral("bb:02"), QStringLiteral("B renamed"), QStringLiteral("bbbbcccc"), QStringLiteral("192.0.2.20")));
        QCOMPARE(names(controller.connectionHistory()), QStringList({"B renamed", "Old A", "Older A"}));
        QCOMPARE(controller.connectionHistory().first().toMap(),
                 entry(QStringLiteral("bb:02"), QStringLiteral("B renamed"), QStringLiteral("bbbbcccc"), QStringLiteral("192.0.2.20")));

        // This admission replaces both aa:01 entries with one. The name goes beyond ASCII so that
        // the comparisons with the file below also prove its encoding survives.
        admit(entry(QStringLiteral("aa:01"), QStringLiteral("Ärztehaus – Raum 3 会议室")));
        admit(entry(QStringLiteral("cc:03"), QStringLiteral("C"), QStringLiteral("ccccdddd")));
        QCOMPARE(names(controller.connectionHistory()), QStringList({"C", "Ärztehaus – Raum 3 会议室", "B renamed"}));
        QCOMPARE(changed.count(), 3);

        // The file holds exactly the list, and a new controller reads it back unchanged.
        QCOMPARE(fileEntries(), controller.connectionHistory());
        // Fixes the indented layout: eight spaces are two levels of four, the array and the
        // object. The comma follows because keys are written in sorted order and "name" comes
        // after "macAddress".
        QVERIFY(fileContent().contains("\n        \"macAddress\": \"cc:03\",\n"));
        RecentConnectionsController reloaded;
        QCOMPARE(reloaded.connectionHistory(), controller.connectionHistory());

        // Admitted again by the hub already on top: nothing moves, the list is still announced.
        admit(entry(QStringLiteral("cc:03"), QStringLiteral("C"), QStringLiteral("ccccdddd")));
        QCOMPARE(changed.count(), 4);
        QCOMPARE(names(controller.connectionHistory()), QStringList({"C", "Ärztehaus – Raum 3 会议室", "B renamed"}));
    }

    // A hub that claims another hub's MAC address cannot take that hub's place in the list, and
    // the entry names the key the session really used.
    void entryFollowsTheRouteTaken()
    {
        writeEntries({entry(QStringLiteral("aa:01"), QStringLiteral("A"), QStringLiteral("aaaabbbb"))});
        RecentConnectionsController controller;
        // Has to come before the admission, since it sets the key the session goes by. The entry
        // then stores ccccdddd, without the dash and in lower case, instead of the announced
        // aaaabbbb. The MAC address matches the existing entry, but that alone does not replace
        // it.
        OrbicasterClientManager::instance()->connectUsingInfo(QStringLiteral("CCCC-DDDD"));
        admit(entry(QStringLiteral("aa:01"), QStringLiteral("Impostor"), QStringLiteral("aaaabbbb")));
        QCOMPARE(names(controller.connectionHistory()), QStringList({"Impostor", "A"}));
        QCOMPARE(controller.connectionHistory().first().toMap().value(QStringLiteral("key")).toString(),
                 QStringLiteral("ccccdddd"));
    }

    // The list is newest first, so the oldest match is the last one: from new, B, old, removing
    // aa:01 leaves new, B. One call takes out one entry, even when several share the MAC address.
    void removalTakesTheOldestMatch()
    {
        writeEntries({entry(QStringLiteral("aa:01"), QStringLiteral("new")), entry(QStringLiteral("bb:02"), QStringLiteral("B")),
                      entry(QStringLiteral("aa:01"), QStringLiteral("old"))});
        RecentConnectionsController controller;
        QSignalSpy changed(&controller, &RecentConnectionsController::connectionHistoryChanged);

        controller.onRemoveRecentConnection(QStringLiteral("aa:01"));
        QCOMPARE(names(controller.connectionHistory()), QStringList({"new", "B"}));
        QCOMPARE(names(fileEntries()), QStringList({"new", "B"}));
        QCOMPARE(changed.count(), 1);

        // Nothing to remove: no write, no signal.
        QFile::remove(RecentConnectionsController::historyFilePath());
        controller.onRemoveRecentConnection(QStringLiteral("zz:99"));
        controller.onRemoveRecentConnection(QString());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFile::exists(RecentConnectionsController::historyFilePath()));
    }

    // The "object" row is valid JSON of the wrong shape, so it loads empty without a parse error
    // in the log. Empty content is a parse error to Qt, just like the truncated array.
    void badFilesLoadEmptyAndAreReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("parseFailure");
        QTest::newRow("object") << QByteArray("{\"ip\": \"192.0.2.1\", \"macAddress\": \"aa:01\"}") << false;
        QTest::newRow("not JSON") << QByteArray("[{\"ip\": \"192.0.2.1\",") << true;
        QTest::newRow("empty") << QByteArray() << true;
    }

    void badFilesLoadEmptyAndAreReplaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, parseFailure);
        writeFile(content);
        RecentConnectionsController controller;
        QCOMPARE(controller.connectionHistory(), QVariantList());
        // Checked in both directions; this relies on cleanup() clearing the log after each row, or
        // an earlier row's error would count here.
        QCOMPARE(m_log->contains(QStringLiteral("error: Parse failed")), parseFailure);
        // Left alone until the list changes.
        QCOMPARE(fileContent(), content);

        // The first change overwrites the bad content completely, leaving an array with this
        // single entry.
        admit(entry(QStringLiteral("aa:01"), QStringLiteral("A")));
        QCOMPARE(fileEntries(), QVariantList({entry(QStringLiteral("aa:01"), QStringLiteral("A"))}));
    }

    void unwritableFileIsReported()
    {
        // A folder at the file's own path makes opening it for writing fail whatever the user's
        // permissions, which a read-only file would not do for root. The list in memory must still
        // take the entry.
        QVERIFY(QDir().mkpath(RecentConnectionsController::historyFilePath()));
        RecentConnectionsController controller;
        admit(entry(QStringLiteral("aa:01"), QStringLiteral("A")));
        QCOMPARE(names(controller.connectionHistory()), QStringList({"A"}));
        QVERIFY(m_log->contains(QStringLiteral("error: Recent connections: could not write")));
    }

    void filterMatchesKeyAndNameInAnyCaseAddressExactly_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QString() << QStringList({"Board Room", "lab"});
        QTest::newRow("name, other case") << "BOARD" << QStringList({"Board Room"});
        QTest::newRow("key, other case") << "QRST" << QStringList({"lab"});
        QTest::newRow("key with a dash is taken as typed") << "qrst-uvwx" << QStringList();
        QTest::newRow("address part") << "192.0.2.3" << QStringList({"lab"});
        QTest::newRow("address, other case") << "FE80::A" << QStringList();
        QTest::newRow("address, same case") << "fe80::a" << QStringList({"Board Room"});
        QTest::newRow("no match") << "zzz" << QStringList();
    }

    void filterMatchesKeyAndNameInAnyCaseAddressExactly()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        writeEntries({entry(QStringLiteral("aa:01"), QStringLiteral("Board Room"), QStringLiteral("abcdefgh"), QStringLiteral("fe80::a")),
                      entry(QStringLiteral("bb:02"), QStringLiteral("lab"), QStringLiteral("qrstuvwx"), QStringLiteral("192.0.2.33"))});
        RecentConnectionsController controller;
        // Set after loading, so the filtered list has to follow a filter that changes while the
        // entries stay the same.
        controller.setFilter(filter);
        QCOMPARE(names(controller.filteredConnectionHistory()), expected);
    }
};

ORBICASTER_TEST_MAIN(TestRecentConnections, QGuiApplication)
#include "tst_recentconnections.moc"
