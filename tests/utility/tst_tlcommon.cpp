/*
 * Checks the TLCommon helpers: device identifiers and names, the reading of hub keys and
 * addresses, retry waits, object descriptions, map merging, starting a program and the clipboard.
 * Most tests compare a result with a table row or a fixed value. The identifier and name tests
 * share state through the ApplicationSettingsManager singleton, where they set an alias and a
 * display name, and cleanup() takes both back after every function and row. The tests therefore do
 * not depend on the order they run in.
 */
#include "ApplicationSettingsManager.h"
#include "TLCommon.h"

#include "TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The clipboard needs a platform plugin, never a real display.
static const bool offscreenPlatform = qputenv("QT_QPA_PLATFORM", "offscreen");

class TestTLCommon : public QObject
{
    Q_OBJECT

private:
    // Takes a QVariant, not a QString, so that a caller can pass an invalid one to take the alias
    // back.
    static void setAlias(const QVariant &alias)
    {
        ApplicationSettingsManager::instance()->setOverride(QStringLiteral("deviceNetworkAlias"), alias);
    }

    // The expected host name, worked out apart from TLCommon: the part before the first dot, so
    // "box.example.org" gives "box".
    static QString machineHostName()
    {
        QString host = QHostInfo::localHostName();
        const int dot = host.indexOf(QLatin1Char('.'));
        // With a dot in first place the name stays whole, since cutting there would leave it
        // empty.
        if (dot > 0)
            host.truncate(dot);
        return host;
    }

private Q_SLOTS:
    void cleanup()
    {
        // An invalid override reads as the empty alias, whatever the store holds.
        setAlias(QVariant());
        // Without this, displayName() would return the stored name in a later test that expects
        // the host name.
        ApplicationSettingsManager::instance()->remove(QStringLiteral("displayName"));
    }

    void deviceIdentifierIsStableAndFollowsAlias()
    {
        const QString identifier = TLCommon::ocIdentifier();
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{27}$")).match(identifier).hasMatch(),
                 qPrintable(identifier));
        // 27 characters of 6 bits make 162 bits, which is 20 whole bytes and 2 spare bits. The
        // pattern is checked first because fromBase64() skips characters it does not know.
        QCOMPARE(QByteArray::fromBase64(identifier.toLatin1(), QByteArray::Base64UrlEncoding).size(), 20);
        QCOMPARE(TLCommon::ocIdentifier(), identifier);
        QCOMPARE(TLCommon::clientIdentifier(), identifier + QStringLiteral("-oc"));
        // 27 characters of identifier and 3 for "-oc".
        QCOMPARE(TLCommon::clientIdentifier().size(), 30);

        setAlias(QStringLiteral("2"));
        const QString aliased = TLCommon::ocIdentifier();
        // The alias changes the identifier's content, not its form: the length stays 27 and a
        // repeated call gives the same text. Two aliases on one machine must differ from each
        // other and from the plain identifier.
        QVERIFY(aliased != identifier);
        QCOMPARE(aliased.size(), 27);
        QCOMPARE(TLCommon::ocIdentifier(), aliased);
        setAlias(QStringLiteral("3"));
        QVERIFY(TLCommon::ocIdentifier() != aliased);
        QVERIFY(TLCommon::ocIdentifier() != identifier);

        setAlias(QVariant());
        // Taking the alias back must give the first identifier again, so nothing of an alias may
        // stay behind in it.
        QCOMPARE(TLCommon::ocIdentifier(), identifier);
    }

    void hostAndDisplayNameCarryAlias()
    {
        const QString host = machineHostName();
        QVERIFY(!host.isEmpty());
        QCOMPARE(TLCommon::hostName(), host);
        QCOMPARE(TLCommon::displayName(), host);

        setAlias(QStringLiteral("2"));
        QCOMPARE(TLCommon::hostName(), host + QStringLiteral("2"));
        // Without a display name the alias ends up twice, as hubs have always seen it.
        QCOMPARE(TLCommon::displayName(), host + QStringLiteral("22"));

        // A stored display name replaces the host name and gets the alias once: "Room 4" and "2"
        // give "Room 42".
        ApplicationSettingsManager::instance()->setValue(QStringLiteral("displayName"), QStringLiteral("Room 4"));
        QCOMPARE(TLCommon::displayName(), QStringLiteral("Room 42"));
        setAlias(QVariant());
        QCOMPARE(TLCommon::displayName(), QStringLiteral("Room 4"));
    }

    void localAddressesAreWellFormed()
    {
        // Reads the local interfaces only; either may be absent on a bare machine.
        const QString mac = TLCommon::macAddress();
        // An empty result passes; one that is not empty must be six pairs of upper-case hex digits
        // joined by colons.
        if (!mac.isEmpty())
            QVERIFY2(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$")).match(mac).hasMatch(),
                     qPrintable(mac));
        const QString ip = TLCommon::ipAddress();
        if (!ip.isEmpty()) {
            const QHostAddress address(ip);
            QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
            // The loopback address would be of no use to another machine, so it must not be
            // reported.
            QVERIFY(ip != QStringLiteral("127.0.0.1"));
        }
    }

    // The same text goes through normalizeConnectionInfo() and isIPAddress(). A six-letter key
    // becomes a dotted address; other texts come back in lower case and without dashes.
    void connectionInfo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<bool>("isAddress");
        // The dash goes and the letters turn to lower case, then "xbshct" decodes to 10.0.0.1.
        QTest::newRow("typed key") << "XBSH-CT" << "10.0.0.1" << true;
        QTest::newRow("highest key") << "zzzzzz" << "11.99.255.255" << true;
        QTest::newRow("lowest key") << "aaaaaa" << "0.0.0.0" << true;
        // The dash may stand anywhere, not just after the fourth letter.
        QTest::newRow("key with dash") << "ab-cdef" << TLCommon::keyToIPAddress(QStringLiteral("abcdef")) << true;
        QTest::newRow("address") << "192.168.1.10" << "192.168.1.10" << true;
        // Four parts are enough for isIPAddress(), whatever they hold; canNameHub() is stricter
        // and refuses this same text.
        QTest::newRow("letters with dots") << "a.b.c.d" << "a.b.c.d" << true;
        QTest::newRow("three parts") << "10.1.10" << "10.1.10" << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << "1.2.3.4.5" << false;
        QTest::newRow("long key") << "Room-Hub-Key" << "roomhubkey" << false;
        QTest::newRow("eight letters") << "hubkey12" << "hubkey12" << false;
        QTest::newRow("empty") << "" << "" << false;
        // Six characters outside the key alphabet are no key, and too short for an address.
        QTest::newRow("six digits") << "123456" << "123456" << false;
        QTest::newRow("letters and digits") << "Room-42" << "room42" << false;
        QTest::newRow("an i") << "HUB-KIT" << "hubkit" << false;
        QTest::newRow("an o, lower case") << "xbshco" << "xbshco" << false;
        QTest::newRow("six with dots") << "1.2.3." << "1.2.3." << false;
        // é counts as a letter in Unicode but is outside the key alphabet, so a test for letters
        // alone would let it through.
        QTest::newRow("accented letter") << "xbshcé" << "xbshcé" << false;
    }

    void connectionInfo()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QFETCH(bool, isAddress);
        QCOMPARE(TLCommon::normalizeConnectionInfo(text), normalized);
        // Gets the text as typed, not the normalized one: "XBSH-CT" itself must count as an
        // address.
        QCOMPARE(TLCommon::isIPAddress(text), isAddress);
    }

    // What the login page refuses at once instead of trying until the attempt times out: texts
    // that are neither a dotted address nor letters of the key alphabet.
    void canNameHub_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("names");
        QTest::newRow("key, as shown") << "XBSH-CTQM" << true;
        QTest::newRow("key, lower case, no dash") << "xbshctqm" << true;
        // A key may be longer than eight letters; the alphabet decides here, not an exact length.
        QTest::newRow("key of nine letters") << "abcdefghj" << true;
        QTest::newRow("key with a trailing dash") << "abcdefgh-" << true;
        QTest::newRow("address code") << "XBSH-CT" << true;
        QTest::newRow("address code, no dash") << "xbshct" << true;
        QTest::newRow("address") << "10.231.0.1" << true;
        QTest::newRow("lowest address") << "0.0.0.0" << true;
        QTest::newRow("highest address") << "255.255.255.255" << true;
        QTest::newRow("i and o") << "IOIO-IOIO" << false;
        QTest::newRow("an o in a key") << "xbshctqo" << false;
        QTest::newRow("an i in a code") << "HUB-KIT" << false;
        QTest::newRow("digits in a key") << "hubkey12" << false;
        QTest::newRow("space") << "abcd efg" << false;
        QTest::newRow("accented letter") << "xbshcté" << false;
        // A dotted text is an address or nothing.
        QTest::newRow("three parts") << "192.168.1" << false;
        // Five and nine characters, both refused: once a text has a dot, its length no longer lets
        // it pass as a key.
        QTest::newRow("three short parts") << "1.2.3" << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false;
        QTest::newRow("dotted letters") << "a.b.c.d" << false;
        QTest::newRow("number above 255") << "10.231.0.256" << false;
        // 0231 has the value 231 and is in range, so the number of digits has to be checked as
        // well as the value.
        QTest::newRow("four digits") << "10.0231.0.1" << false;
        QTest::newRow("empty part") << "10..0.1" << false;
        QTest::newRow("trailing dot") << "10.231.0." << false;
        QTest::newRow("leading dot") << ".10.231.0" << false;
        // Number parsers often take "+1" as 1, so a part must be checked to hold digits only.
        QTest::newRow("signed part") << "10.+1.0.1" << false;
        QTest::newRow("space in a part") << "10.231.0. 1" << false;
        QTest::newRow("host name") << "hub.example.org" << false;
        // Nothing is left once the dashes are dropped, so this is treated like the empty text.
        QTest::newRow("dashes only") << "--------" << false;
        QTest::newRow("empty") << "" << false;
    }

    void canNameHub()
    {
        QFETCH(QString, text);
        QFETCH(bool, names);
        QCOMPARE(TLCommon::canNameHub(text), names);
    }

    void keyToIPAddress_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("address");
        // Letters are digits to base 24, a to z without i and o, so a is 0 and z is 23. For
        // "xbshct" they are 21, 1, 16, 7, 2 and 17, which add up to 167772161, and that is 10 *
        // 2^24 + 1, or 10.0.0.1.
        QTest::newRow("private range") << "xbshct" << "10.0.0.1";
        QTest::newRow("second letter") << "aaaaab" << "0.0.0.1";
        // Missing leading letters count as a, which is 0, so "ab" equals "aaaaab".
        QTest::newRow("short key") << "ab" << "0.0.0.1";
        QTest::newRow("empty") << "" << "0.0.0.0";
        QTest::newRow("upper case") << "XBSHCT" << "10.0.0.1";
        // 24^7 - 1 = 4586471423 does not fit in 32 bits. Less 2^32 it is 291504127, which is
        // 17.95.255.255.
        QTest::newRow("seven letters wrap") << "zzzzzzz" << "17.95.255.255";
        // A character outside the alphabet makes it no key: no address at all.
        QTest::newRow("i last") << "aaaaai" << "";
        QTest::newRow("i first") << "iaaaaa" << "";
        QTest::newRow("o everywhere") << "oooooo" << "";
        QTest::newRow("digit") << "xbsh0t" << "";
        // Dashes are not skipped at this level; normalizeConnectionInfo() drops them before a key
        // is decoded.
        QTest::newRow("dash") << "xbsh-ct" << "";
    }

    void keyToIPAddress()
    {
        QFETCH(QString, key);
        QFETCH(QString, address);
        const QString decoded = TLCommon::keyToIPAddress(key);
        QCOMPARE(decoded, address);
        // An empty result means no key and has no protocol to check.
        if (!address.isEmpty())
            QCOMPARE(QHostAddress(decoded).protocol(), QAbstractSocket::IPv4Protocol);
    }

    void osPropertyType_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<QString>("type");
        QTest::newRow("windows") << "windows" << "windows";
        QTest::newRow("winrt") << "winrt" << "windows";
        QTest::newRow("osx") << "osx" << "macos";
        QTest::newRow("darwin") << "darwin" << "macos";
        // Debian and an unknown system both fall back to "linux", while other names, such as
        // "ubuntu", pass through unchanged.
        QTest::newRow("debian") << "debian" << "linux";
        QTest::newRow("unknown") << "unknown" << "linux";
        QTest::newRow("ubuntu") << "ubuntu" << "ubuntu";
        QTest::newRow("macos kept") << "macos" << "macos";
        QTest::newRow("Windows is case-sensitive") << "Windows" << "Windows";
    }

    void osPropertyType()
    {
        QFETCH(QString, productType);
        QFETCH(QString, type);
        QCOMPARE(TLCommon::osPropertyTypeFor(productType), type);
    }

    void doubledWaitMs_data()
    {
        QTest::addColumn<int>("failedInARow");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("none failed") << 0 << 1000;
        QTest::newRow("one") << 1 << 2000;
        QTest::newRow("two") << 2 << 4000;
        // 1000 doubled three times is exactly 8000, the limit passed in; a fourth doubling would
        // give 16000 and is held there.
        QTest::newRow("three reaches the most") << 3 << 8000;
        QTest::newRow("more stays at the most") << 4 << 8000;
        // Doubling 1000 times would overflow an int long before the end, so the limit must take
        // hold on the way.
        QTest::newRow("far more does not overflow") << 1000 << 8000;
        QTest::newRow("a count below none counts as none") << -1 << 1000;
    }

    void doubledWaitMs()
    {
        QFETCH(int, failedInARow);
        QFETCH(int, waitMs);
        QCOMPARE(TLCommon::doubledWaitMs(1000, 8000, failedInARow), waitMs);
    }

    void objectDescription()
    {
        QCOMPARE(TLCommon::objectDescription(nullptr), QStringLiteral("nullptr"));
        QObject object;
        QTimer timer;
        // The address is padded with zeros to 16 hex digits, so the text has the same form for any
        // pointer size.
        const QRegularExpression form(QStringLiteral("^(\\w+)<0x([0-9a-f]{16})>$"));
        for (const QObject *described : {static_cast<const QObject *>(&object), static_cast<const QObject *>(&timer)}) {
            const QString text = TLCommon::objectDescription(described);
            const QRegularExpressionMatch match = form.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            // The name comes from the meta-object, so the timer must show as QTimer although it is
            // passed as a QObject pointer.
            QCOMPARE(match.captured(1), QString::fromLatin1(described->metaObject()->className()));
            QCOMPARE(match.captured(2).toULongLong(nullptr, 16), quint64(quintptr(described)));
        }
    }

    void mergeVariantMaps()
    {
        QVariantMap target {{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("old")}};
        const QVariantMap source {{QStringLiteral("b"), QStringLiteral("new")}, {QStringLiteral("c"), true}};
        const QVariantMap expected {{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("new")},
                                    {QStringLiteral("c"), true}};
        // The leading :: is needed because this slot has the same name and hides the free
        // function. On the shared key "b" the source wins, and the result is both returned and
        // written into the target.
        QCOMPARE(::mergeVariantMaps(target, source), expected);
        QCOMPARE(target, expected);
        QVariantMap empty;
        QCOMPARE(::mergeVariantMaps(empty, {}), QVariantMap());
    }

    void sendCommandStartsProgramWithArguments()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString output = dir.filePath(QStringLiteral("out.txt"));
        // After -c and the script, "sh" becomes $0, the text $1 and the path $2. The text must
        // arrive as one argument with $HOME unexpanded, which shows that no other shell has split
        // or expanded it on the way.
        TLCommon::sendCommand(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\""), QStringLiteral("sh"),
                               QStringLiteral("one arg $HOME"), output});
        // The program runs on its own, so its output is waited for. The shell creates the file
        // empty before printf writes, so its size is checked, not its existence.
        QTRY_VERIFY(QFileInfo(output).size() > 0);
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("one arg $HOME"));
    }

    void copyToClipboard()
    {
        // Holds characters outside Latin-1, so a narrowing conversion on the way would show.
        const QString text = QStringLiteral("XBSH-CT Zürich – 会議室");
        TLCommon::copyToClipboard(text);
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), text);
    }
};

// QGuiApplication, not QCoreApplication, because QGuiApplication::clipboard() needs it.
ORBICASTER_TEST_MAIN(TestTLCommon, QGuiApplication)

#include "tst_tlcommon.moc"
