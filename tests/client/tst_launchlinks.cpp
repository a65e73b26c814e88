// Launch links as the program receives them (argument hand-over and file-open events): what the
// filter reads from them, what it starts on its picker, and what reaches the log.

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "ConnectionPicker.h"
#include "OpenAppEventFilter.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "RabbitConnection.h"
#include "TestEnvironment.h"

#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Feeds link texts to the shared filter, through handleUrl or as file-open events, and checks its
// properties, signals, picker state and the captured log. A connection link fills key, password,
// type and headless, sets the session's password and starts the picker on the relay; a
// registration link publishes its secret and leaves the picker idle; other text changes nothing.
// Filter, picker and session password outlive a test row, so cleanup has to reset what the next
// row relies on. Several tests first store a marker value, to tell a property that was written
// from one left alone.
class TestLaunchLinks : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    OpenAppEventFilter *m_filter = nullptr;

    // Matches a case-sensitive substring and returns the matching lines, so callers can demand an
    // exact count or, for passwords and secrets, that no line holds them.
    QStringList linesWith(const QString &text) { return m_log->lines().filter(text); }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips every test of the class, so none of them meets the null m_log and
        // m_filter.
        if (!BrokerTest::available())
            QSKIP("needs the test broker (scripts/test.sh)");
        m_log = BrokerTest::attachLogAndConfigure();
        m_filter = OpenAppEventFilter::instance().data();
        // Only fileOpenEvents needs the filter installed: it sends its events to the application
        // object, while the other tests call handleUrl themselves.
        QCoreApplication::instance()->installEventFilter(m_filter);
    }

    // Runs after each data row, not just after each test function.
    void cleanup()
    {
        // Ends the attempt a connection link started. Later rows expect an idle picker, and the
        // ignored texts also expect no relay probe, which a leftover attempt would spoil.
        m_filter->picker()->handleDisconnect();
        OrbicasterClientManager::instance()->passwordValidation()->setPassword(QString());
        // Cleared last, so that lines written by the two resets above do not count towards the
        // next row either.
        m_log->clear();
    }

    // Key and type are expected exactly as typed in the link. An empty typeLine means that no "URL
    // set to" line may be logged, which holds for the share rows as well as for links without a
    // type.
    void connectionLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("headless");
        QTest::addColumn<QString>("typeLine");

        QTest::newRow("everything") << "q7norbicaster://abcdefgh/1234/join/headless" << "abcdefgh" << "1234" << "join" << true
                                    << "URL set to join";
        // The parts are told apart by their form, not their place: here the type stands where the
        // host would be and the key comes last.
        QTest::newRow("any order, dash and capitals") << "q7norbicaster://view/4321/ABCD-EFGH" << "ABCD-EFGH" << "4321"
                                                      << "view" << false << "URL set to view";
        QTest::newRow("type word in capitals") << "q7norbicaster://abcdefgh/SHARE/HEADLESS/1111" << "abcdefgh" << "1111"
                                               << "SHARE" << true << QString();
        QTest::newRow("scheme in capitals") << "Q7NORBICASTER://abcdefgh/Share" << "abcdefgh" << QString() << "Share"
                                            << false << QString();
        // The first group of digits is the password; the second is neither a password nor added to
        // the key.
        QTest::newRow("two groups of digits") << "q7norbicaster://abcdefgh/1234/5678" << "abcdefgh" << "1234" << QString()
                                              << false << QString();
        QTest::newRow("key only, trailing slash") << "q7norbicaster://abcdefgh/" << "abcdefgh" << QString() << QString()
                                                  << false << QString();
        // Six characters, but not of the key alphabet: no address, a key for the relay.
        QTest::newRow("six characters, no code") << "q7norbicaster://Room-42/5678/view" << "Room-42" << "5678" << "view"
                                                 << false << "URL set to view";
        // Only the host says "validate": anywhere else the word is part of a connection link.
        QTest::newRow("validate in the path") << "q7norbicaster://abcd/validate" << "abcdvalidate" << QString()
                                              << QString() << false << QString();
    }

    void connectionLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, key);
        QFETCH(QString, password);
        QFETCH(QString, type);
        QFETCH(bool, headless);
        QFETCH(QString, typeLine);
        OCC::PasswordValidation *session = OrbicasterClientManager::instance()->passwordValidation();
        // A password from before the link. Rows without one expect it to be gone afterwards, so an
        // old password cannot carry over to a new connection.
        session->setPassword(QStringLiteral("999999"));
        QSignalSpy urlOpened(m_filter, &OpenAppEventFilter::urlOpened);

        m_filter->handleUrl(link);
        QCOMPARE(m_filter->key(), key);
        QCOMPARE(m_filter->password(), password);
        QCOMPARE(m_filter->connectionType(), type);
        QCOMPARE(m_filter->headless(), headless);
        QCOMPARE(session->password(), password);
        // This signal belongs to registration links; a connection link must not raise it.
        QCOMPARE(urlOpened.count(), 0);

        // The picker asks the relay with the normalised key.
        ConnectionPicker *picker = m_filter->picker();
        // Checked straight after handleUrl with no event loop in between, so the picker has to
        // enter this state within the call.
        QCOMPARE(picker->currentState(), ConnectionPicker::tryRabbit);
        // Changes the local key in place, after the exact comparison above: "ABCD-EFGH" becomes
        // "abcdefgh", and "Room-42" becomes "room42".
        QCOMPARE(picker->worldModeKey(), key.remove(QLatin1Char('-')).toLower());
        QVERIFY(picker->relayProbe());
        QCOMPARE(picker->relayProbe()->groupName(), picker->worldModeKey());

        QCOMPARE(linesWith(QStringLiteral("Open event: Connection URL")).size(), 1);
        // Counts such lines of whatever type, so a wrong type line fails the row even where none
        // is expected.
        QCOMPARE(linesWith(QStringLiteral("Open event: URL set to")).size(), typeLine.isEmpty() ? 0 : 1);
        if (!typeLine.isEmpty())
            QVERIFY(m_log->contains(typeLine));
        QCOMPARE(linesWith(QStringLiteral("Open event: Headless mode is active")).size(), headless ? 1 : 0);
        // Guarded because an empty text is contained in every line and would match the whole log.
        if (!password.isEmpty())
            QVERIFY(linesWith(password).isEmpty());
    }

    // The same link again changes no property but starts a fresh attempt.
    void sameLinkTwiceStartsAgain()
    {
        const QString link = QStringLiteral("q7norbicaster://abcdefgh/2468/view");
        m_filter->handleUrl(link);
        // Holding the first probe keeps it alive, so the second cannot be created at the same
        // address and the pointer comparison below really tells two objects apart.
        const QSharedPointer<RabbitConnection> first = m_filter->picker()->relayProbe();
        QSignalSpy keyChanged(m_filter, &OpenAppEventFilter::keyChanged);
        QSignalSpy passwordChanged(m_filter, &OpenAppEventFilter::passwordChanged);
        QSignalSpy typeChanged(m_filter, &OpenAppEventFilter::connectionTypeChanged);

        m_filter->handleUrl(link);
        QCOMPARE(keyChanged.count() + passwordChanged.count() + typeChanged.count(), 0);
        QVERIFY(m_filter->picker()->relayProbe());
        QVERIFY(m_filter->picker()->relayProbe() != first);
        // Both openings are logged, although the second changed no property.
        QCOMPARE(linesWith(QStringLiteral("Open event: Connection URL")).size(), 2);
    }

    // An empty secretKey marks a link whose secret must be refused.
    void registrationLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("secretKey");

        // Besides letters and digits, the dash, underscore, dot and tilde are accepted and arrive
        // unchanged.
        QTest::newRow("registration scheme") << "q7nocregistration://validate/Zx81-k_Q.7~" << "Zx81-k_Q.7~";
        QTest::newRow("connection scheme, trailing slash") << "q7norbicaster://validate/S3cr3t/" << "S3cr3t";
        QTest::newRow("host in capitals") << "Q7NOCREGISTRATION://VALIDATE/abc" << "abc";
        // Not a secret of ours: nothing is published, nothing goes on to the registration service.
        QTest::newRow("query characters") << "q7nocregistration://validate/abc?next=https://x.example" << QString();
        QTest::newRow("encoded quote") << "q7nocregistration://validate/a%22b" << QString();
        QTest::newRow("empty") << "q7nocregistration://validate/" << QString();
        // A step up the registration service's path, not a secret.
        QTest::newRow("dots only") << "q7nocregistration://validate/.." << QString();
    }

    void registrationLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, secretKey);
        // The marker for refused links: they must leave this value standing, not clear it.
        m_filter->setSecretKey(QStringLiteral("earlier"));
        QSignalSpy urlOpened(m_filter, &OpenAppEventFilter::urlOpened);

        m_filter->handleUrl(link);
        // The line is expected for refused links too, since the link is recognised before its
        // secret is judged.
        QCOMPARE(linesWith(QStringLiteral("Open event: Registration URL")).size(), 1);
        QCOMPARE(m_filter->picker()->currentState(), ConnectionPicker::idle);
        if (secretKey.isEmpty()) {
            QCOMPARE(urlOpened.count(), 0);
            QCOMPARE(m_filter->secretKey(), QStringLiteral("earlier"));
            return;
        }
        QCOMPARE(urlOpened.count(), 1);
        QCOMPARE(urlOpened.at(0).at(0).toString(), secretKey);
        QCOMPARE(m_filter->secretKey(), secretKey);
        // The secret goes out by signal and property but must never be written to the log.
        QVERIFY(linesWith(secretKey).isEmpty());
    }

    // Arguments of other starts and foreign links are not links of ours: nothing changes.
    void otherTextIsIgnored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("stray option") << "-m";
        QTest::newRow("long option") << "--headless=1234";
        QTest::newRow("plain words") << "abcdefgh 1234 join";
        QTest::newRow("empty") << QString();
        QTest::newRow("other scheme") << "https://connect.q7n.example/abcdefgh/1234/";
        // The scheme counts only at the very start of the text.
        QTest::newRow("our scheme inside another") << "file:///tmp/q7norbicaster://abcdefgh/1234";
        QTest::newRow("scheme without separator") << "q7norbicaster:abcdefgh/1234";
    }

    void otherTextIsIgnored()
    {
        QFETCH(QString, text);
        // Would be overwritten if any part of the text were taken for a key.
        m_filter->setKey(QStringLiteral("unchanged"));
        QSignalSpy passwordChanged(m_filter, &OpenAppEventFilter::passwordChanged);
        QSignalSpy urlOpened(m_filter, &OpenAppEventFilter::urlOpened);

        m_filter->handleUrl(text);
        QCOMPARE(m_filter->key(), QStringLiteral("unchanged"));
        QCOMPARE(passwordChanged.count(), 0);
        QCOMPARE(urlOpened.count(), 0);
        QCOMPARE(m_filter->picker()->currentState(), ConnectionPicker::idle);
        QVERIFY(!m_filter->picker()->relayProbe());
        QVERIFY(linesWith(QStringLiteral("Open event: Connection URL")).isEmpty());
        // Most rows carry these digits, so this shows that ignored text is not echoed into the log
        // with a possible password in it.
        QVERIFY(linesWith(QStringLiteral("1234")).isEmpty());
    }

    // The event path of platforms that open links and files through the application object.
    void fileOpenEvents()
    {
        QSignalSpy fileOpened(m_filter, &OpenAppEventFilter::fileOpened);
        m_filter->setKey(QStringLiteral("unchanged"));

        QFileOpenEvent fileEvent(QStringLiteral("/tmp/slides.pdf"));
        // sendEvent delivers before it returns, so the spy can be read at once. The false result
        // shows that the filter announced the file without consuming the event.
        QVERIFY(!QCoreApplication::sendEvent(QCoreApplication::instance(), &fileEvent));
        QCOMPARE(fileOpened.count(), 1);
        QCOMPARE(fileOpened.at(0).at(0).toString(), QStringLiteral("/tmp/slides.pdf"));
        QCOMPARE(m_filter->key(), QStringLiteral("unchanged"));

        QFileOpenEvent linkEvent(QUrl(QStringLiteral("q7norbicaster://qrstuvwx/1357")));
        QCoreApplication::sendEvent(QCoreApplication::instance(), &linkEvent);
        QCOMPARE(m_filter->key(), QStringLiteral("qrstuvwx"));
        QCOMPARE(m_filter->password(), QStringLiteral("1357"));
        QCOMPARE(m_filter->picker()->worldModeKey(), QStringLiteral("qrstuvwx"));
        // Still the one from the PDF: a link arriving by the same kind of event is not announced
        // as a file.
        QCOMPARE(fileOpened.count(), 1);
        // The URL is logged with its scheme alone; key and password are replaced.
        QVERIFY(m_log->contains(QStringLiteral("Open event: last url: q7norbicaster://[redacted]")));
        QVERIFY(linesWith(QStringLiteral("1357")).isEmpty());
    }
};

ORBICASTER_TEST_MAIN(TestLaunchLinks, QGuiApplication)
#include "tst_launchlinks.moc"
