// The download component inside the process-wide session manager: the requests it puts on the
// data channel for what the user picked, and where the files the hub sends back end up.

#include "ApplicationSettingsManager.h"
#include "CapturedLog.h"
#include "DataChannelBridge.h"
#include "NetworkMonitor.h"
#include "OrbicasterClientManager.h"
#include "PeerConnection.h"
#include "ReceiveDownload.h"
#include "SessionInfo.h"
#include "TLPeerConnection.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using DownloadAction = std::function<void(OCC::ReceiveDownload *)>;
// Lets a std::function travel through QVariant, which the "action" column and its QFETCH rely on.
// The macro specialises a Qt template, so it has to stand at global scope, before the anonymous
// namespace opens.
Q_DECLARE_METATYPE(DownloadAction)

namespace {

// init() points this setting at a fresh folder and cleanup() removes it; tests that need another
// value overwrite it in between.
const QString downloadFolderKey = QStringLiteral("downloadFolder");

// Fixed values, so the expected requests can be built from the same constants that fill the canvas
// and the selection.
const QUuid note1(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid note2(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));
const QUuid file1(QStringLiteral("{33333333-3333-4333-8333-333333333333}"));
const QUuid file2(QStringLiteral("{44444444-4444-4444-8444-444444444444}"));
const QUuid image(QStringLiteral("{55555555-5555-4555-8555-555555555555}"));

// One canvas entry in the shape the session info message carries. The uuid goes in without braces,
// the form the expected requests use too; filePath stays empty for entries that are not files.
QVariantMap item(const QUuid &uuid, const QString &className, const QString &filePath = {})
{
    return {{QStringLiteral("uuid"), uuid.toString(QUuid::WithoutBraces)},
            {QStringLiteral("className"), className},
            {QStringLiteral("filePath"), filePath},
            {QStringLiteral("groupName"), QStringLiteral("Canvas")}};
}

// The order matters. Here note1 comes before note2 and file1 before file2, while the selections in
// requests_data() name them the other way round, so an expectation shows whether a request follows
// the canvas or the selection.
QVariantList fullCanvas()
{
    return {item(note1, QStringLiteral("WBTextNotesView")), item(file1, QStringLiteral("WBFileView"), "/hub/a.pdf"),
            item(image, QStringLiteral("WBImageView")), item(note2, QStringLiteral("WBTextNotesView")),
            item(file2, QStringLiteral("WBFileView"), "/hub/b.docx")};
}

// Compact JSON written with single quotes, for readable expectations.
QString wire(const char *text)
{
    // Each single quote becomes a double quote, so the text cannot hold an apostrophe, and \'
    // turns into the JSON escape \". Keys must be written in alphabetical order, because
    // QJsonObject keeps them sorted: data before request, groupName before type before uuid.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

QString id(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// A file that cannot be opened yields a marker instead of an empty array, so a comparison can tell
// a missing file from an empty one and the failure message shows which it was.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces whatever the file held before. False means it could not be opened or took fewer bytes
// than given; the parent folder has to exist already.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Only works out the path and creates nothing, so tests can ask for it while the desktop is
// missing or a plain file sits in its place.
QString desktop()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

}

// Drives the one download component of the process-wide manager by emitting the peer connection's
// signals, then checks its signals, the log and the files on disk. The component outlives each
// test, so what it remembers, such as the selection and the last temporary path, carries over;
// init() and cleanup() reset only the folders, the setting and the log.
class TestReceiveDownload : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    // Both pointers are borrowed from the singleton, set once in initTestCase() and not deleted
    // here.
    OrbicasterClientManager *m_manager = nullptr;
    OCC::ReceiveDownload *m_download = nullptr;
    // Where the transfer layer leaves the received files.
    QDir m_transfers;
    // Replaced before each test or data row; letting go of the old object deletes its folder with
    // everything saved in it.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Not reset between tests, so no two transfers of a run share a path.
    // tempFilepathFollowsTheLastFile() needs this, since a repeated path would not be announced as
    // a change.
    int m_received = 0;

    // A finished transfer under a fresh temporary name, as the transfer layer leaves it.
    QString transferred(const QByteArray &content)
    {
        // Incremented before use: the first file of the run is transfer-1, the next transfer-2.
        const QString path = m_transfers.filePath(QStringLiteral("transfer-%1").arg(++m_received));
        // QVERIFY expands to a plain return, which a function returning a QString cannot contain,
        // so a failed write ends the run instead.
        if (!writeFile(path, content))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // What the session's peer connection reports once a file arrived.
    void arrive(const QString &label, const QString &path)
    {
        // The tests look at the results straight after this call without spinning an event loop,
        // so they depend on the component handling the signal before the emit returns.
        Q_EMIT m_manager->peerConnection()->fileReceivedMessage(label, path);
    }

private Q_SLOTS:
    // The log is attached before the manager is first asked for, so that messages from its
    // creation are captured as well. The transfer folder is read only after the manager exists,
    // because its peer connection decides it.
    void initTestCase()
    {
        m_log = CapturedLog::attach();
        m_manager = OrbicasterClientManager::instance();
        m_download = m_manager->receiveDownload();
        QVERIFY(m_download);
        // The session's peer connection chose the transfer layer's folder.
        m_transfers = TLPeerConnection::downloadDirectory();
        // mkpath(".") creates the folder m_transfers itself points to and succeeds when it is
        // already there, so transferred() can write at once.
        QVERIFY(m_transfers.mkpath(QStringLiteral(".")));
        // Under the test's own HOME, never the user's desktop.
        QVERIFY(desktop().startsWith(QString::fromLocal8Bit(qgetenv("HOME")) + QLatin1Char('/')));
    }

    // Runs before each test, and before each row of a data-driven one, so a row starts with an
    // empty download folder and a log holding only its own messages.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        ApplicationSettingsManager::instance()->setValue(downloadFolderKey, m_folder->path());
        m_log->clear();
    }

    // Runs after each row, also after a failed one, so kept files cannot shift the numbering in
    // the next row and the desktop is absent again when a row expects that.
    void cleanup()
    {
        OCC::ReceiveDownload::unsavedFolder().removeRecursively();
        ApplicationSettingsManager::instance()->remove(downloadFolderKey);
        // The desktop path may be a plain file, left by the "<blocked desktop>" row, or a folder.
        // The first call removes the file and does nothing to a folder; the second then clears the
        // folder if there is one.
        QFile::remove(desktop());
        QDir(desktop()).removeRecursively();
    }

    // Each request as it goes out on the data channel, with the uuids of the items the user
    // picked from what the hub reported.
    void requests_data()
    {
        QTest::addColumn<DownloadAction>("action");
        QTest::addColumn<QVariantList>("canvas");
        QTest::addColumn<QList<QUuid>>("selection");
        QTest::addColumn<QStringList>("wire");

        using R = OCC::ReceiveDownload;
        // Notes and other items interleaved, note2 ahead of note1: the notes request must drop
        // file2 and image and still list note2 first, although the canvas has note1 first.
        const QList<QUuid> mixed {note2, file2, image, note1};
        // A pointer to a member function without parameters converts directly to DownloadAction,
        // with the component as its object. Methods that take an argument are wrapped in a lambda
        // further down.
        QTest::newRow("session") << DownloadAction(&R::downloadCurrentSession) << fullCanvas() << QList<QUuid>()
                                 << QStringList {wire("{'request':'getSession','type':'currentSession'}")};
        QTest::newRow("canvas pdf") << DownloadAction(&R::downloadCanvasPDF) << fullCanvas() << QList<QUuid>()
                                    << QStringList {wire("{'request':'getCanvasPdf'}")};
        QTest::newRow("one note") << DownloadAction([](R *d) { d->downloadNote(note1); }) << fullCanvas()
                                  << QList<QUuid>()
                                  << QStringList {wire("{'data':{'uuid':'%1'},'request':'getNotesData'}").arg(id(note1))};
        QTest::newRow("selected notes, in selection order")
            << DownloadAction(&R::downloadSelectedNotes) << fullCanvas() << mixed
            << QStringList {wire("{'data':{'uuids':['%1','%2']},'request':'getNotesData'}").arg(id(note2), id(note1))};
        // Only a file is selected, yet a request still goes out, with an empty uuids list. The
        // file counterpart below differs: with no file selected it sends nothing.
        QTest::newRow("selected notes, none selected")
            << DownloadAction(&R::downloadSelectedNotes) << fullCanvas() << QList<QUuid> {file1}
            << QStringList {wire("{'data':{'uuids':[]},'request':'getNotesData'}")};
        // The quotes in the group name must reach the wire escaped. The \\' in the expectation
        // becomes \" after wire(), so the name reads Team \"A\" inside the JSON string.
        QTest::newRow("group of notes")
            << DownloadAction([](R *d) { d->downloadGroupOfNotes(QStringLiteral("Team \"A\"")); }) << fullCanvas()
            << QList<QUuid>() << QStringList {wire("{'data':{'groupName':'Team \\'A\\''},'request':'getNotesData'}")};
        // Asking for all notes is the bare request: no data key, as opposed to the empty uuids
        // list sent when no note is selected.
        QTest::newRow("all notes") << DownloadAction(&R::downloadAllNotes) << fullCanvas() << QList<QUuid>()
                                   << QStringList {wire("{'request':'getNotesData'}")};
        // Only this single-file call names the group; the requests for selected and for all files
        // carry just type and uuid.
        QTest::newRow("one file")
            << DownloadAction([](R *d) { d->downloadFile(file1, QStringLiteral("Canvas")); }) << fullCanvas()
            << QList<QUuid>()
            << QStringList {wire("{'data':{'groupName':'Canvas','type':'file','uuid':'%1'},'request':'getFile'}").arg(id(file1))};
        // Unlike notes, which share one request, files go out one by one. Selecting file2, note1,
        // file1 gives two messages, file2 first, with the note skipped.
        QTest::newRow("selected files, one request each")
            << DownloadAction(&R::downloadSelectedFiles) << fullCanvas() << QList<QUuid> {file2, note1, file1}
            << QStringList {wire("{'data':{'type':'file','uuid':'%1'},'request':'getFile'}").arg(id(file2)),
                            wire("{'data':{'type':'file','uuid':'%1'},'request':'getFile'}").arg(id(file1))};
        QTest::newRow("selected files, none selected")
            << DownloadAction(&R::downloadSelectedFiles) << fullCanvas() << QList<QUuid> {note1, image}
            << QStringList();
        // Without a selection the canvas decides the order, so file1 is requested before file2.
        QTest::newRow("all files, one request each")
            << DownloadAction(&R::downloadAllFiles) << fullCanvas() << QList<QUuid>()
            << QStringList {wire("{'data':{'type':'file','uuid':'%1'},'request':'getFile'}").arg(id(file1)),
                            wire("{'data':{'type':'file','uuid':'%1'},'request':'getFile'}").arg(id(file2))};
        QTest::newRow("all files, no files on the canvas")
            << DownloadAction(&R::downloadAllFiles)
            << QVariantList {item(note1, QStringLiteral("WBTextNotesView")), item(image, QStringLiteral("WBImageView"))}
            << QList<QUuid>() << QStringList();
    }

    void requests()
    {
        QFETCH(DownloadAction, action);
        QFETCH(QVariantList, canvas);
        QFETCH(QList<QUuid>, selection);
        // From here on the fetched column hides the wire() helper of the same name.
        QFETCH(QStringList, wire);

        OCC::SessionInfo *info = m_manager->sessionInfo();
        // The session info belongs to the shared manager, so the previous row's selection would
        // otherwise still count.
        info->deselectAllItems();
        // Delivers the canvas as the hub's answer on the data channel. This comes before the
        // selection, so that the uuids picked next belong to items already reported.
        Q_EMIT m_manager->peerConnection()->dataChannelMessage(
            {{QStringLiteral("request"), QStringLiteral("sessionInfoResponse")}, {QStringLiteral("sessionInfo"), canvas}});
        for (const QUuid &uuid : selection)
            info->selectItem(uuid, false);
        // Confirms that the calls added up instead of replacing one another, and that none was
        // ignored. Otherwise a faulty setup would look like a wrong request.
        QCOMPARE(info->selection().size(), selection.size());

        // What the bridge hands the peer connection, in the form it takes on the wire.
        QSignalSpy out(m_manager->dataChannelBridge(), &OCC::DataChannelBridge::sendPeerConnectionDataChannelMessage);
        action(m_download);
        QStringList sent;
        // qAsConst keeps the range-for from detaching, and so copying, the spy's list. Each
        // message is turned into compact JSON, which makes the comparison cover content, count and
        // order at once.
        for (const QList<QVariant> &args : qAsConst(out))
            sent.append(QString::fromUtf8(
                QJsonDocument(QJsonObject::fromVariantMap(args.at(0).toMap())).toJson(QJsonDocument::Compact)));
        QCOMPARE(sent, wire);
    }

    // Whatever the sender called the file, it lands inside the download folder under a plain
    // name that the file system takes, and the transfer's own copy is gone.
    void savedUnderPlainName_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("saved");
        const QString cjk = QStringLiteral("会");
        // Letters outside ASCII are kept as they are; only what follows below gets altered.
        QTest::newRow("plain") << "Quarterly ü.pdf" << "Quarterly ü.pdf";
        QTest::newRow("folders") << "a/b/c.txt" << "c.txt";
        QTest::newRow("climbing") << "../../../etc/passwd" << "passwd";
        // Backslashes count as separators too, although they are ordinary characters in a Unix
        // file name.
        QTest::newRow("windows folders") << "C:\\Users\\x\\notes.txt" << "notes.txt";
        // Names with nothing usable left, here "..", "." and the empty string, fall back to
        // "file".
        QTest::newRow("parent") << ".." << "file";
        QTest::newRow("current") << "." << "file";
        QTest::newRow("empty") << "" << "file";
        // The leading dot goes, so a received file does not end up hidden in the folder.
        QTest::newRow("hidden") << ".hidden" << "hidden";
        // The bell and the line feed vanish without a replacement while the space after the bell
        // stays, hence "bell linename.txt".
        QTest::newRow("control characters") << "bell\a line\nname.txt" << "bell linename.txt";
        // 251 letters plus the 4 bytes of ".txt" make exactly 255, the longest name that passes
        // unchanged.
        QTest::newRow("255 bytes") << QString(251, 'a') + ".txt" << QString(251, 'a') + ".txt";
        // The character takes 3 bytes in UTF-8: 88 of them plus ".pdf" are 268 bytes. 83 give 249
        // + 4 = 253, while 84 would give 256, so the stem is cut to 83 and the extension survives.
        QTest::newRow("CJK, 268 bytes") << cjk.repeated(88) + ".pdf" << cjk.repeated(83) + ".pdf";
        // Here no extension has to be kept: 100 characters are 300 bytes, and 85 fill the 255
        // exactly.
        QTest::newRow("CJK, climbing") << "../" + cjk.repeated(100) << cjk.repeated(85);
    }

    void savedUnderPlainName()
    {
        QFETCH(QString, label);
        QFETCH(QString, saved);
        QSignalSpy received(m_download, &OCC::ReceiveDownload::downloadReceived);
        QSignalSpy warnings(m_download, &OCC::OrbicasterComponent::connectionWarning);
        // Built from the label, so the file read back is known to come from this row's transfer.
        const QByteArray content = "content for " + label.toUtf8();
        const QString temporary = transferred(content);

        arrive(label, temporary);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), saved);
        // Lists hidden and system entries as well, so a leftover partial file or a second copy
        // would fail the comparison, not just a wrong name.
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList {saved});
        QCOMPARE(readAll(QDir(m_folder->path()).filePath(saved)), content);
        QVERIFY(!QFile::exists(temporary));
        // The property still holds the transfer's path although that file has been removed by now;
        // it is a record, not a file to open.
        QCOMPARE(m_download->tempFilepath(), temporary);
        QCOMPARE(warnings.count(), 0);
    }

    // A name already taken in the folder is never overwritten: each newcomer takes the next free
    // numbered name and is announced under it.
    void takenNamesGetNumbers()
    {
        QDir folder(m_folder->path());
        // One name without an extension and one already numbered. The second leaves a gap in the
        // sequence: report.pdf is free at first, but report (1).pdf is not.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("notes")), "the user's own"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("report (1).pdf")), "also the user's"));
        QSignalSpy received(m_download, &OCC::ReceiveDownload::downloadReceived);

        arrive(QStringLiteral("report.pdf"), transferred("first"));
        arrive(QStringLiteral("report.pdf"), transferred("second"));
        // The folder part is dropped before the check for taken names, so this counts as another
        // report.pdf. By now (1) is the user's and (2) is the second arrival, which leaves (3).
        arrive(QStringLiteral("hub/report.pdf"), transferred("third"));
        arrive(QStringLiteral("notes"), transferred("from the hub"));

        QStringList names;
        for (const QList<QVariant> &args : qAsConst(received))
            names.append(args.at(0).toString());
        // The extra parentheses keep the commas of the braced list from being read as separate
        // macro arguments.
        QCOMPARE(names, (QStringList {"report.pdf", "report (2).pdf", "report (3).pdf", "notes (1)"}));
        QCOMPARE(readAll(folder.filePath("report.pdf")), QByteArray("first"));
        QCOMPARE(readAll(folder.filePath("report (1).pdf")), QByteArray("also the user's"));
        QCOMPARE(readAll(folder.filePath("report (2).pdf")), QByteArray("second"));
        QCOMPARE(readAll(folder.filePath("report (3).pdf")), QByteArray("third"));
        QCOMPARE(readAll(folder.filePath("notes")), QByteArray("the user's own"));
        QCOMPARE(readAll(folder.filePath("notes (1)")), QByteArray("from the hub"));
    }

    // A name that just fits gives way to the number: the copies of a long name are all saved,
    // each cut between characters and keeping its extension.
    void longNamesGetNumbers_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("saved");
        const QString cjk = QStringLiteral("会");
        // " (1)" needs 4 bytes, so the stem shrinks from 251 to 247: 247 + 4 + 4 = 255.
        QTest::newRow("255 ASCII characters")
            << QString(251, 'a') + ".txt"
            << QStringList {QString(251, 'a') + ".txt", QString(247, 'a') + " (1).txt", QString(247, 'a') + " (2).txt"};
        // Number and extension take 8 bytes, leaving 247 for the stem. 82 characters are 246 bytes
        // and 83 would be 249, so the numbered names come to 254 bytes.
        QTest::newRow("CJK, cut to fit")
            << cjk.repeated(88) + ".pdf"
            << QStringList {cjk.repeated(83) + ".pdf", cjk.repeated(82) + " (1).pdf", cjk.repeated(82) + " (2).pdf"};
        // With no extension only the number needs room: 251 + 4 = 255.
        QTest::newRow("no extension")
            << QString(255, 'n') << QStringList {QString(255, 'n'), QString(251, 'n') + " (1)", QString(251, 'n') + " (2)"};
    }

    void longNamesGetNumbers()
    {
        QFETCH(QString, label);
        QFETCH(QStringList, saved);
        QSignalSpy received(m_download, &OCC::ReceiveDownload::downloadReceived);
        QSignalSpy warnings(m_download, &OCC::OrbicasterComponent::connectionWarning);
        // The same label arrives once per expected name, with the index as content, so the loop
        // below can tell which arrival was saved under which name.
        for (int i = 0; i < saved.size(); ++i)
            arrive(label, transferred(QByteArray::number(i)));
        QCOMPARE(warnings.count(), 0);
        QStringList names;
        for (const QList<QVariant> &args : qAsConst(received))
            names.append(args.at(0).toString());
        QCOMPARE(names, saved);
        for (int i = 0; i < saved.size(); ++i) {
            // Measured in the encoded form the file system sees; the CJK names have far fewer
            // characters than bytes.
            QVERIFY(QFile::encodeName(saved.at(i)).size() <= 255);
            QCOMPARE(readAll(QDir(m_folder->path()).filePath(saved.at(i))), QByteArray::number(i));
        }
    }

    // Handed a file from anywhere else, the download is still saved, but the file is not the
    // transfer layer's to remove.
    void onlyTheTransferLayersFilesAreRemoved()
    {
        // A folder of the test's own, so the path handed over does not lie in m_transfers.
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString path = elsewhere.filePath(QStringLiteral("keep.txt"));
        QVERIFY(writeFile(path, "kept"));
        QSignalSpy received(m_download, &OCC::ReceiveDownload::downloadReceived);
        arrive(QStringLiteral("keep.txt"), path);
        QCOMPARE(received.count(), 1);
        QCOMPARE(readAll(QDir(m_folder->path()).filePath(QStringLiteral("keep.txt"))), QByteArray("kept"));
        // Saved as a copy: the source must still be there with its content, and the log line below
        // records that it was left on purpose.
        QCOMPARE(readAll(path), QByteArray("kept"));
        QVERIFY(m_log->contains(QStringLiteral("warning: ReceiveDownload: not removing")));
    }

    // The last temporary path is kept, announced only when it changes.
    void tempFilepathFollowsTheLastFile()
    {
        QSignalSpy changed(m_download, &OCC::ReceiveDownload::tempFilepathChanged);
        const QString first = transferred("one");
        arrive(QStringLiteral("one.txt"), first);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), first);
        // Setting the path it already holds must stay silent, so the count remains 1.
        m_download->setTempFilepath(first);
        QCOMPARE(changed.count(), 1);
        const QString second = transferred("two");
        arrive(QStringLiteral("two.txt"), second);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m_download->tempFilepath(), second);
    }

    // Without a usable download folder the file goes to the desktop, which is made when the
    // desktop has none yet; the setting itself is left alone.
    void desktopWithoutDownloadFolder_data()
    {
        QTest::addColumn<QString>("setting"); // "<unset>" for no value at all
        QTest::addColumn<bool>("desktopExists");
        QTest::newRow("unset, no desktop yet") << "<unset>" << false;
        QTest::newRow("unset") << "<unset>" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("missing folder") << "/nonexistent/downloads" << false;
        QTest::newRow("a file, not a folder") << "<file>" << true;
    }

    void desktopWithoutDownloadFolder()
    {
        QFETCH(QString, setting);
        QFETCH(bool, desktopExists);
        ApplicationSettingsManager *settings = ApplicationSettingsManager::instance();
        if (setting == QLatin1String("<unset>")) {
            settings->remove(downloadFolderKey);
        } else {
            if (setting == QLatin1String("<file>")) {
                // The real path is known only at run time, as it lies in this row's fresh folder.
                // Storing it back in the fetched variable lets the final comparison expect it.
                setting = m_folder->filePath(QStringLiteral("not-a-folder"));
                QVERIFY(writeFile(setting, "x"));
            }
            settings->setValue(downloadFolderKey, setting);
        }
        if (desktopExists)
            QVERIFY(QDir().mkpath(desktop()));
        // Checks the starting point in both directions; the rows with false depend on cleanup()
        // having removed the desktop of the row before.
        QVERIFY(QDir(desktop()).exists() == desktopExists);

        QSignalSpy received(m_download, &OCC::ReceiveDownload::downloadReceived);
        arrive(QStringLiteral("slides.pdf"), transferred("slides"));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("slides.pdf"));
        QCOMPARE(readAll(QDir(desktop()).filePath(QStringLiteral("slides.pdf"))), QByteArray("slides"));
        // With no value stored, the lookup returns its default "<unset>", which is also what the
        // column holds, so one comparison covers the unset rows and the stored ones.
        QCOMPARE(settings->value(downloadFolderKey, QStringLiteral("<unset>")).toString(), setting);
    }

    // A file that cannot be saved is never a finished download, and never lost: it moves out of
    // the transfer layer's scratch folder into the folder kept for unsaved downloads before the
    // user is told, the text names the folder that failed and the file's full path, and the end
    // of the session leaves it there. A second one of the same name does not replace the first.
    void unsavableFileIsKept_data()
    {
        QTest::addColumn<QString>("setting"); // "<blocked desktop>": unset, and a file where the desktop would go
        QTest::addColumn<QString>("named");   // the folder the text names
        // An empty name stands for there being no folder to blame and selects the other wording of
        // the warning below.
        QTest::newRow("no download folder, desktop cannot be made") << "<blocked desktop>" << QString();
        // A folder nobody can write to, root included.
        QTest::newRow("download folder refuses files") << "/proc" << "/proc";
    }

    void unsavableFileIsKept()
    {
        QFETCH(QString, setting);
        QFETCH(QString, named);
        if (setting == QLatin1String("<blocked desktop>")) {
            ApplicationSettingsManager::instance()->remove(downloadFolderKey);
            // Only the parent is created; the desktop path itself is then taken by a plain file,
            // so no folder can be made there.
            QVERIFY(QDir().mkpath(QFileInfo(desktop()).absolutePath()));
            QVERIFY(writeFile(desktop(), "in the way"));
        } else {
            ApplicationSettingsManager::instance()->setValue(downloadFolderKey, setting);
        }
        const QDir unsaved = OCC::ReceiveDownload::unsavedFolder();
        QVERIFY(unsaved.absolutePath().startsWith(
            ApplicationSettingsManager::instance()->dataDirectory().absolutePath() + QLatin1Char('/')));

        QSignalSpy received(m_download, &OCC::ReceiveDownload::downloadReceived);
        QSignalSpy warnings(m_download, &OCC::OrbicasterComponent::connectionWarning);
        QSignalSpy userMessages(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        // Worked out before the file arrives, because the slot connected below reads this path
        // while the message is being delivered.
        const QString kept = unsaved.absoluteFilePath(QStringLiteral("payload.bin"));
        QByteArray whileTold;
        QObject context;
        // Reads the kept file at the very moment the user is told, which proves it was moved
        // first; a check after arrive() could not show that order. The network monitor outlives
        // this test and the lambda refers to locals, so the connection is tied to context, which
        // is destroyed before them.
        connect(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage, &context,
                [&] { whileTold = readAll(kept); });
        const QString temporary = transferred("payload");
        arrive(QStringLiteral("../payload.bin"), temporary);

        QCOMPARE(received.count(), 0);
        QCOMPARE(warnings.count(), 1);
        const QString text = warnings.at(0).at(0).toString();
        // Passing both values to one arg() call fills the places in a single pass, so a percent
        // sign in the folder cannot be taken for the next place.
        QCOMPARE(text, named.isEmpty()
                           ? QStringLiteral("The download \"payload.bin\" could not be saved: there is no download "
                                            "folder. It is kept here: %1").arg(kept)
                           : QStringLiteral("The download \"payload.bin\" could not be saved in %1. It is kept here: %2")
                                 .arg(named, kept));
        QCOMPARE(userMessages.count(), 1);
        QCOMPARE(userMessages.at(0).at(0).toString(), text);
        QCOMPARE(whileTold, QByteArray("payload"));
        QVERIFY(!QFile::exists(temporary));
        QVERIFY(m_log->contains(QStringLiteral("warning: ReceiveDownload: could not save payload.bin")));

        // The first payload.bin is still in the unsaved folder, so the number goes in before the
        // extension, as in the download folder.
        arrive(QStringLiteral("payload.bin"), transferred("another"));
        QCOMPARE(warnings.count(), 2);
        QVERIFY(warnings.at(1).at(0).toString().endsWith(unsaved.absoluteFilePath(QStringLiteral("payload (1).bin"))));

        // Ends the session while both files are kept. Afterwards they must be unchanged, and the
        // scratch folder must hold no files, hidden ones included.
        m_manager->disconnectConnection();
        QCOMPARE(readAll(kept), QByteArray("payload"));
        QCOMPARE(readAll(unsaved.absoluteFilePath(QStringLiteral("payload (1).bin"))), QByteArray("another"));
        QCOMPARE(m_transfers.entryList(QDir::Files | QDir::Hidden), QStringList());
        if (named.isEmpty())
            QCOMPARE(readAll(desktop()), QByteArray("in the way"));
    }

    // Nothing to keep: the transfer's file is already gone. A file handed from anywhere else stays
    // where it is, and the text says so.
    void unsavableFileElsewhere()
    {
        ApplicationSettingsManager::instance()->setValue(downloadFolderKey, QStringLiteral("/proc"));
        QSignalSpy warnings(m_download, &OCC::OrbicasterComponent::connectionWarning);
        // The path lies in the transfer folder but nothing was written there. The warning
        // therefore stops after naming the folder, with no "It is kept here" part.
        arrive(QStringLiteral("gone.bin"), m_transfers.filePath(QStringLiteral("never-written")));
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.at(0).at(0).toString(), QStringLiteral("The download \"gone.bin\" could not be saved in /proc."));

        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath(QStringLiteral("mine.txt"));
        QVERIFY(writeFile(path, "mine"));
        arrive(QStringLiteral("mine.txt"), path);
        QCOMPARE(warnings.count(), 2);
        // The file is neither moved nor renamed, so the text ends with the very path that was
        // handed in.
        QVERIFY(warnings.at(1).at(0).toString().endsWith(QStringLiteral("It is kept here: ") + path));
        QCOMPARE(readAll(path), QByteArray("mine"));
    }

    // A file that never completes is a warning naming it and saying why, and a log line.
    void lostFileIsReported_data()
    {
        // Each reason leads to two wordings: a full sentence for the user and a shorter clause
        // that ends the log line.
        QTest::addColumn<TLPeerConnection::FileLoss>("reason");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("cut off") << TLPeerConnection::FileCutOff
                                 << QStringLiteral("The download \"Minutes.pdf\" did not arrive completely before the "
                                                   "connection to the hub closed, so it could not be saved.")
                                 << QStringLiteral("the connection to the hub closed before it was complete");
        QTest::newRow("stalled") << TLPeerConnection::FileStalled
                                 << QStringLiteral("The download \"Minutes.pdf\" stopped arriving before it was complete, "
                                                   "so it could not be saved.")
                                 << QStringLiteral("nothing more of it came while the connection stayed up");
        QTest::newRow("broken") << TLPeerConnection::FileBroken
                                << QStringLiteral("The download \"Minutes.pdf\" broke off before it was complete, so it "
                                                  "could not be saved.")
                                << QStringLiteral("its transfer broke off");
        QTest::newRow("after the end") << TLPeerConnection::FileAfterEnd
                                       << QStringLiteral("The download \"Minutes.pdf\" only began to arrive after the "
                                                         "session had ended, so it could not be saved.")
                                       << QStringLiteral("it only began to arrive after the session had ended");
    }

    void lostFileIsReported()
    {
        QFETCH(TLPeerConnection::FileLoss, reason);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QSignalSpy userMessages(m_manager->networkMonitor(), &NetworkMonitor::networkStatusMessage);
        // The label carries folders, yet both the message and the log line show just Minutes.pdf,
        // so lost files are named by the same rule as saved ones.
        Q_EMIT m_manager->peerConnection()->fileLostMessage(QStringLiteral("a/b/Minutes.pdf"), reason);
        QCOMPARE(userMessages.count(), 1);
        QCOMPARE(userMessages.at(0).at(0).toString(), text);
        QVERIFY(m_log->contains(QStringLiteral("warning: ReceiveDownload: the download Minutes.pdf did not arrive: ")
                                + logged));
    }
};

// The .moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file; without it the meta-object code would not be linked in.
ORBICASTER_TEST_MAIN(TestReceiveDownload, QGuiApplication)

#include "tst_receivedownload.moc"
