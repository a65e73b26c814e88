// Downloads in a whole session against the scripted hub on the test network: the hub answers each
// download request by sending a file over the real data channel, and the file must turn up in the
// user's download folder with the bytes the hub sent.

#include "ApplicationSettingsManager.h"
#include "CapturedLog.h"
#include "FileManager.h"
#include "NetworkMonitor.h"
#include "OrbicasterClientManager.h"
#include "PeerConnection.h"
#include "ReceiveDownload.h"
#include "SessionInfo.h"
#include "TLPeerConnection.h"
#include "TestEnvironment.h"
#include "TestHub.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Milliseconds, so 60 seconds. It is only an upper bound: the QTRY macros go on as soon as their
// condition holds, so a generous value costs time only when a test fails.
constexpr int sessionPatience = 60000;

// Empty when the variable is not set, which initTestCase takes as the sign that the test network
// is not there.
QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

// Distinct bytes per file, long enough to need several chunks where asked.
QByteArray content(const QByteArray &seed, int size)
{
    // Each round appends the seed and one counter byte. The last round may overshoot, so the
    // result is cut to size: content("file b", 5) appends seven bytes and keeps "file ". The
    // counter wraps after 256 rounds, so with the seed "session" the pattern repeats every 2048
    // bytes.
    QByteArray bytes;
    bytes.reserve(size);
    for (int i = 0; bytes.size() < size; ++i)
        bytes.append(seed).append(char(i & 0xff));
    bytes.truncate(size);
    return bytes;
}

// A file that cannot be opened yields a marker text instead of an empty array, so a missing file
// cannot pass for an empty one and fails the comparison with the expected bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}

// The tests share one client manager but build everything else themselves: a hub, temporary
// folders and spies. Each points the downloadFolder setting at its own folder, waits for the hub
// to listen, connects, and only then starts transfers. Signals and the user's messages tell when a
// transfer is over, and the folders on disk then show what became of it.
class TestDownloadSession : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    // Shared by all tests and null until initTestCase has got past its skip, hence the check in
    // cleanup.
    OrbicasterClientManager *m_manager = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        if (hubAddress().isEmpty())
            QSKIP("needs the test network namespace (scripts/test.sh)");
        m_log = CapturedLog::attach();
        m_manager = OrbicasterClientManager::instance();
    }

    // Runs after each test and each data row, also after a failed one, so the next one starts
    // disconnected. The test's local hub and temporary folders are already destroyed by then, so
    // the setting would otherwise name a folder that no longer exists.
    void cleanup()
    {
        if (m_manager)
            m_manager->disconnectConnection();
        ApplicationSettingsManager::instance()->remove(QStringLiteral("downloadFolder"));
    }

    void hubAnswersEveryRequestWithAFile()
    {
        TestHub hub(QStringLiteral("localhubkey"), true, false);
        // The hub may need a moment to open its port. Connecting before it listens would make the
        // test depend on timing.
        QVERIFY2(QTest::qWaitFor([&hub] { return hub.listening(); }, 10000), "the test hub cannot listen on port 9001");

        // The hub's own files, one per kind of request; the two canvas files share a name.
        QTemporaryDir served;
        QVERIFY(served.isValid());
        const QUuid note = QUuid::createUuid();
        const QUuid fileA = QUuid::createUuid();
        const QUuid fileB = QUuid::createUuid();
        // Writes one file below the served folder and returns its full path. Subfolders such as
        // "a" and "b" are created first, which is what lets two files share a name. A failure ends
        // the program through qFatal, because QVERIFY returns without a value and so does not fit
        // in a lambda that returns a string.
        auto serve = [&served](const QString &relative, const QByteArray &bytes) {
            const QString path = served.filePath(relative);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("cannot write %s", qPrintable(path));
            return path;
        };
        const QByteArray sessionBytes = content("session", 200000);
        const QByteArray pdfBytes = content("pdf", 70000);
        const QByteArray noteBytes = content("note", 300);
        const QByteArray fileABytes = content("file a", 130000);
        const QByteArray fileBBytes = content("file b", 5);
        const QHash<QString, QString> byRequest {
            {QStringLiteral("getSession"), serve(QStringLiteral("Weekly review.zkd"), sessionBytes)},
            {QStringLiteral("getCanvasPdf"), serve(QStringLiteral("Canvas.pdf"), pdfBytes)},
            {QStringLiteral("getNotesData"), serve(QStringLiteral("Notes.csv"), noteBytes)}};
        // Keyed by the uuid without braces, because the handler looks up the text of the request
        // as it stands. A key with braces would not match, and the request would go unanswered.
        const QHash<QString, QString> byFile {
            {fileA.toString(QUuid::WithoutBraces), serve(QStringLiteral("a/shared.txt"), fileABytes)},
            {fileB.toString(QUuid::WithoutBraces), serve(QStringLiteral("b/shared.txt"), fileBBytes)}};
        // Runs for requests that reach the hub from a client. Most kinds map straight to a path,
        // while getFile is resolved by the uuid in its data. The maps are captured by value since
        // they are declared after the hub and so are destroyed before it.
        hub.onPeerRequest = [&hub, byRequest, byFile](const QVariantMap &msg, const QString &client) {
            const QString request = msg.value(QStringLiteral("request")).toString();
            QString path = byRequest.value(request);
            if (request == QLatin1String("getFile"))
                path = byFile.value(msg.value(QStringLiteral("data")).toMap().value(QStringLiteral("uuid")).toString());
            // A request of another kind, or a getFile with an unknown uuid, finds no path and is
            // left unanswered.
            if (path.isEmpty())
                return;
            // The client's connection may be gone by now, in which case nothing is sent. Each
            // transfer gets a fresh uuid, so sending the same file twice, as happens with fileA,
            // gives two separate transfers.
            if (const QSharedPointer<TLPeerConnection> pc = hub.peerConnection(client))
                pc->sendFile(path, QUuid::createUuid());
        };

        QTemporaryDir downloads;
        QVERIFY(downloads.isValid());
        // Keeps the saved files out of the real download folder and lets the test count exactly
        // what was saved.
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("downloadFolder"), downloads.path());
        const QDir folder(downloads.path());

        m_manager->connectUsingInfo(hubAddress());
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->connectionStatus(), ConnectionStatusType::Connected, sessionPatience);

        OCC::ReceiveDownload *download = m_manager->receiveDownload();
        QSignalSpy received(download, &OCC::ReceiveDownload::downloadReceived);

        // One request at a time, each answered by its own file.
        struct Step
        {
            // The call that makes the client send its request. The other fields are what must
            // follow from it: the request name the hub counts, the file name reported and used on
            // disk, and the contents.
            std::function<void()> ask;
            QString request;
            QString saved;
            QByteArray bytes;
        };
        // The last step saves fileA as "shared.txt". The download of all files further down relies
        // on that name being taken already.
        const QList<Step> steps {
            {[download] { download->downloadCurrentSession(); }, QStringLiteral("getSession"),
             QStringLiteral("Weekly review.zkd"), sessionBytes},
            {[download] { download->downloadCanvasPDF(); }, QStringLiteral("getCanvasPdf"), QStringLiteral("Canvas.pdf"),
             pdfBytes},
            {[download, note] { download->downloadNote(note); }, QStringLiteral("getNotesData"),
             QStringLiteral("Notes.csv"), noteBytes},
            {[download, fileA] { download->downloadFile(fileA, QStringLiteral("Canvas")); }, QStringLiteral("getFile"),
             QStringLiteral("shared.txt"), fileABytes},
        };
        for (const Step &step : steps) {
            // Both counts are taken before asking, so each step checks only its own increase. For
            // the third step the signal count goes from 2 to 3, while the hub's count for
            // getNotesData goes from 0 to 1.
            const int before = received.count();
            const int asked = hub.countPeer(step.request);
            step.ask();
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), before + 1, sessionPatience);
            // Exactly one more request of this kind: a repeated one would fail here even if the
            // file arrived.
            QCOMPARE(hub.countPeer(step.request), asked + 1);
            QCOMPARE(received.last().at(0).toString(), step.saved);
            QVERIFY2(readAll(folder.filePath(step.saved)) == step.bytes, qPrintable(step.saved));
            // The transfer's own copy is gone once the download is saved.
            QVERIFY(!download->tempFilepath().startsWith(folder.absolutePath()));
            QVERIFY(!QFile::exists(download->tempFilepath()));
        }

        // All files of the canvas as the hub reported it: both are named "shared.txt" on the hub,
        // neither overwrites the one already downloaded.
        hub.sendPeerMessage({{QStringLiteral("request"), QStringLiteral("sessionInfoResponse")},
                             {QStringLiteral("sessionInfo"),
                              QVariantList {QVariantMap {{QStringLiteral("uuid"), fileA.toString()},
                                                         {QStringLiteral("className"), QStringLiteral("WBFileView")},
                                                         {QStringLiteral("filePath"), QStringLiteral("/hub/a/shared.txt")}},
                                            QVariantMap {{QStringLiteral("uuid"), fileB.toString()},
                                                         {QStringLiteral("className"), QStringLiteral("WBFileView")},
                                                         {QStringLiteral("filePath"), QStringLiteral("/hub/b/shared.txt")}}}}},
                            hub.clients.value(0), false);
        // The message crosses the network, so the client's list fills some time later. Both
        // entries must be there before all files are asked for.
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->sessionInfo()->fileItems().size(), 2, sessionPatience);
        const int before = received.count();
        download->downloadAllFiles();
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), before + 2, sessionPatience);
        // One getFile came from the last step above and two from downloadAllFiles, one per listed
        // file.
        QCOMPARE(hub.countPeer(QStringLiteral("getFile")), 3);
        // The two transfers run side by side, so either may take the first free name.
        const QSet<QString> names {received.at(before).at(0).toString(), received.at(before + 1).at(0).toString()};
        QCOMPARE(names, (QSet<QString> {QStringLiteral("shared (1).txt"), QStringLiteral("shared (2).txt")}));
        const QSet<QByteArray> bytes {readAll(folder.filePath(QStringLiteral("shared (1).txt"))),
                                      readAll(folder.filePath(QStringLiteral("shared (2).txt")))};
        // Compared as sets because either file may have become "shared (1).txt". The contents
        // differ, so if one file had been saved twice the set would hold one element and the
        // comparison would fail.
        QCOMPARE(bytes, (QSet<QByteArray> {fileABytes, fileBBytes}));
        QVERIFY(readAll(folder.filePath(QStringLiteral("shared.txt"))) == fileABytes);
        // The session, the PDF, the notes, "shared.txt" and its two numbered namesakes.
        QCOMPARE(folder.entryList(QDir::Files).size(), 6);
        // Every download is on disk once, in the download folder.
        QCOMPARE(TLPeerConnection::downloadDirectory().entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // The hub sends a file and ends the session while it is on its way: the file still arrives
    // whole and is saved. When the hub also closes its side halfway, the file is reported lost by
    // name; never does it vanish unheard.
    void fileOnItsWayWhenTheHubEnds_data()
    {
        QTest::addColumn<bool>("hubCloses");
        QTest::newRow("hub ends, the file completes") << false;
        QTest::newRow("hub ends and closes, the file is lost") << true;
    }

    // Starts a large transfer, waits until part of it is on the client's disk, then ends the
    // session and, in the second row, drops the connection as well. The order matters: ending
    // before the first chunk arrived would not test a file that is on its way.
    void fileOnItsWayWhenTheHubEnds()
    {
        QFETCH(bool, hubCloses);
        TestHub hub(QStringLiteral("localhubkey"), true, false);
        QVERIFY2(QTest::qWaitFor([&hub] { return hub.listening(); }, 10000), "the test hub cannot listen on port 9001");
        QTemporaryDir served;
        QVERIFY(served.isValid());
        const QString path = served.filePath(QStringLiteral("Late report.pdf"));
        // 48 MiB, so that the transfer is still running when the session end arrives. With a small
        // file it could be complete first, and the check that nothing has been received yet would
        // fail.
        const QByteArray bytes = content("late", 48 * 1024 * 1024);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
        QTemporaryDir downloads;
        QVERIFY(downloads.isValid());
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("downloadFolder"), downloads.path());

        m_manager->connectUsingInfo(hubAddress());
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->connectionStatus(), ConnectionStatusType::Connected, sessionPatience);
        const QString client = hub.clients.value(0);
        // The spies are set up before the file is sent, so no signal of this transfer is missed.
        QSignalSpy received(m_manager->receiveDownload(), &OCC::ReceiveDownload::downloadReceived);
        QSignalSpy ended(m_manager, &OrbicasterClientManager::sessionEnded);
        QSignalSpy userMessages(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        // Drops lines from earlier tests and rows, so that a warning found later belongs to this
        // transfer.
        m_log->clear();

        QSharedPointer<TLPeerConnection> hubSide = hub.peerConnection(client);
        QVERIFY(hubSide);
        hubSide->sendFile(path, QUuid::createUuid());
        // Gives up the test's own reference. Held any longer, it would keep the hub's connection
        // object alive after dropPeerConnection.
        hubSide.reset();
        // The laptop has the file's first chunk.
        const QDir transfers = TLPeerConnection::downloadDirectory();
        // A .part file shows that the transfer has begun and still has its temporary name.
        QTRY_VERIFY_WITH_TIMEOUT(!transfers.entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty(), sessionPatience);
        hub.sendRequest(QStringLiteral("sessionEnded"), {{QStringLiteral("reason"), QStringLiteral("Meeting over")}},
                        client);
        // The session end goes out first in both rows, so they differ only in whether the
        // connection stays open for the rest of the file.
        if (hubCloses)
            hub.dropPeerConnection(client);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, sessionPatience);
        // The session is reported as ended while the file is still unsaved, so the end does not
        // wait for the download.
        QVERIFY(received.isEmpty());

        if (!hubCloses) {
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, sessionPatience);
            QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("Late report.pdf"));
            QVERIFY(readAll(QDir(downloads.path()).filePath(QStringLiteral("Late report.pdf"))) == bytes);
            QCOMPARE(userMessages.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(userMessages.count(), 1, sessionPatience);
            QCOMPARE(userMessages.at(0).at(0).toString(),
                     QStringLiteral("The download \"Late report.pdf\" did not arrive completely before the "
                                    "connection to the hub closed, so it could not be saved."));
            QVERIFY(m_log->contains(QStringLiteral("warning: ReceiveDownload: the download Late report.pdf did not arrive")));
            QVERIFY(received.isEmpty());
            // The part that did arrive must not show up among the user's files.
            QCOMPARE(QDir(downloads.path()).entryList(QDir::Files), QStringList());
        }
        // Holds for both rows: saved or lost, the transfer leaves nothing in the transfer folder.
        // It is polled because the removal may come a little after the signal or message.
        QTRY_COMPARE_WITH_TIMEOUT(transfers.entryList(QDir::Files | QDir::Hidden), QStringList(), sessionPatience);
    }

    // A file the hub stops sending halfway, or sends with a chunk left out, while the session goes
    // on: the user hears which one and why (a stalled one once nothing more of it came for the
    // stall limit), nothing of it is left behind, and the session stays whole.
    void fileThatStopsArrivingIsNamed_data()
    {
        QTest::addColumn<bool>("skipsAChunk");
        QTest::addColumn<QString>("text");
        QTest::newRow("the hub stops sending it")
            << false
            << QStringLiteral("The download \"Stuck.pdf\" stopped arriving before it was complete, so it could not be saved.");
        QTest::newRow("the hub leaves a chunk out")
            << true << QStringLiteral("The download \"Stuck.pdf\" broke off before it was complete, so it could not be saved.");
    }

    // Sends chunks by hand instead of using sendFile, so that the transfer can be broken at a
    // chosen place while the connection stays up.
    void fileThatStopsArrivingIsNamed()
    {
        QFETCH(bool, skipsAChunk);
        QFETCH(QString, text);
        TestHub hub(QStringLiteral("localhubkey"), true, false);
        QVERIFY2(QTest::qWaitFor([&hub] { return hub.listening(); }, 10000), "the test hub cannot listen on port 9001");
        QTemporaryDir downloads;
        QVERIFY(downloads.isValid());
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("downloadFolder"), downloads.path());

        m_manager->connectUsingInfo(hubAddress());
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->connectionStatus(), ConnectionStatusType::Connected, sessionPatience);
        QSignalSpy userMessages(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        QSignalSpy received(m_manager->receiveDownload(), &OCC::ReceiveDownload::downloadReceived);
        m_log->clear();

        // Four chunks' worth, of which the hub sends the first and then the second or the third.
        const QUuid id = QUuid::createUuid();
        const QByteArray bytes = content("stuck", int(4 * FileManager::chunkPayloadSize));
        QList<QByteArray> chunks;
        // All four chunks carry the same id, the total of 4 and the file name, and differ in index
        // and bytes. Index 2, for example, takes one payload's length starting at twice
        // chunkPayloadSize.
        for (qint64 index = 0; index < 4; ++index)
            chunks.append(FileManager::buildChunk(id, index, 4, QStringLiteral("Stuck.pdf"),
                                                  bytes.mid(int(index * FileManager::chunkPayloadSize),
                                                            int(FileManager::chunkPayloadSize))));
        const QSharedPointer<TLPeerConnection> hubSide = hub.peerConnection(hub.clients.value(0));
        QVERIFY(hubSide);
        QElapsedTimer clock;
        // Started before the first chunk goes out, so the time measured covers the whole silence
        // after the last one.
        clock.start();
        hubSide->sendData(chunks[0], QString());
        // Without a skip the hub sends chunks 0 and 1 and then falls silent. With a skip it sends
        // 0 and 2, leaving a gap where 1 belongs. Chunk 3 is not sent in either row, so the file
        // cannot become complete.
        hubSide->sendData(chunks[skipsAChunk ? 2 : 1], QString());

        // Waits for the full stall limit plus 30 seconds of slack, but returns as soon as a
        // message comes.
        QVERIFY(QTest::qWaitFor([&] { return !userMessages.isEmpty(); }, TLPeerConnection::fileStallMs + 30000));
        QCOMPARE(userMessages.count(), 1);
        QCOMPARE(userMessages.at(0).at(0).toString(), text);
        // The stalled file must not be given up early. A tenth is allowed for timing differences:
        // with a limit of 20000 ms, at least 18000 ms would have to pass. The skipped chunk has no
        // such lower bound, as the gap can show as soon as the later chunk arrives.
        if (!skipsAChunk)
            QVERIFY2(clock.elapsed() >= TLPeerConnection::fileStallMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_log->contains(QStringLiteral("warning: ReceiveDownload: the download Stuck.pdf did not arrive")));
        // Losing one file must not cost the user the session.
        QCOMPARE(m_manager->connectionStatus(), ConnectionStatusType::Connected);
        QVERIFY(received.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(TLPeerConnection::downloadDirectory().entryList(QDir::Files | QDir::Hidden),
                                  QStringList(), sessionPatience);
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files), QStringList());
    }
};

ORBICASTER_TEST_MAIN(TestDownloadSession, QGuiApplication)

#include "tst_downloadsession.moc"
