/*
 * Exercises the settings manager and the URL scheme registration against real files under the
 * directories that XDG_CONFIG_HOME and XDG_DATA_HOME name. Every case goes through the same
 * manager instance, so stored values and overrides left by one case are still there for the next.
 * Overrides are set but not cleared again, which is why the cases use separate keys. Results are
 * checked twice where it matters: through the readers settingValue and settingValueCapitalized,
 * and in the files on disk after a sync.
 */
#include "ApplicationSettingsManager.h"
#include "UrlSchemeRegistration.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

class TestApplicationSettings : public QObject
{
    Q_OBJECT

private:
    static ApplicationSettingsManager *settings() { return ApplicationSettingsManager::instance(); }

    // Put together from the environment instead of being asked from QSettings, so that comparing
    // it with QSettings::fileName() really checks the folder and file name.
    static QString settingsFilePath()
    {
        return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Q7N/Orbicaster.conf");
    }

    static QString dataHome() { return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")); }

    // A file that is missing or can't be opened gives an empty array, the same as an empty file.
    // Callers therefore check for expected content, or for not being empty, before they rely on
    // the bytes.
    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Returns the text after "key=" on the first line that begins with it. A missing key gives a
    // marker such as "<missing Exec>" instead of an empty string, so a failed comparison names the
    // key and can't be mistaken for an empty value.
    static QString entryLine(const QByteArray &entry, const QByteArray &key)
    {
        const QList<QByteArray> lines = entry.split('\n');
        for (const QByteArray &line : lines) {
            // The '=' is part of the prefix, so looking for "Name" passes over a line such as
            // "Name[de]=x". For "Type=Application" and key "Type", mid(5) leaves "Application".
            if (line.startsWith(key + '='))
                return QString::fromUtf8(line.mid(key.size() + 1));
        }
        return QStringLiteral("<missing %1>").arg(QString::fromUtf8(key));
    }

private Q_SLOTS:
    // Puts a stored value and an override on the same key, then looks at both sides: readers must
    // see the override, while the file must hold nothing but the stored value.
    void overrideWinsAndIsNeverPersisted()
    {
        settings()->setValue(QStringLiteral("hubName"), QStringLiteral("stored"));
        settings()->setOverride(QStringLiteral("hubName"), QStringLiteral("fromCommandLine"));
        settings()->setOverride(QStringLiteral("overrideOnly"), QStringLiteral("transient"));
        QCOMPARE(settings()->value(QStringLiteral("hubName"), QStringLiteral("default")).toString(),
                 QStringLiteral("fromCommandLine"));
        // This key exists as an override alone, so an override needs no stored value beneath it.
        QCOMPARE(settingValue(QStringLiteral("overrideOnly")).toString(), QStringLiteral("transient"));

        // Writing a key that has an override goes to the store, and the override keeps winning.
        settings()->setValue(QStringLiteral("hubName"), QStringLiteral("storedAgain"));
        QCOMPARE(settingValue(QStringLiteral("hubName")).toString(), QStringLiteral("fromCommandLine"));

        // The next checks read bytes from disk, so pending writes have to be flushed first.
        settings()->sync();
        const QByteArray file = fileBytes(settingsFilePath());
        QVERIFY2(file.contains("hubName=storedAgain"), file.constData());
        QVERIFY(!file.contains("fromCommandLine"));
        QVERIFY(!file.contains("overrideOnly"));
        QVERIFY(!file.contains("transient"));

        // A default-constructed QSettings picks its file from the application's organisation and
        // application names. The file name comparison makes sure that the checks below look at the
        // same file as the byte checks above.
        QSettings fresh;
        QCOMPARE(fresh.fileName(), settingsFilePath());
        QCOMPARE(fresh.value(QStringLiteral("hubName")).toString(), QStringLiteral("storedAgain"));
        QVERIFY(!fresh.contains(QStringLiteral("overrideOnly")));

        // Removing touches the store only.
        settings()->remove(QStringLiteral("hubName"));
        settings()->sync();
        QVERIFY(!QSettings().contains(QStringLiteral("hubName")));
        // The store no longer has the key, yet the override still answers. An override does not
        // depend on the stored entry and outlives its removal.
        QCOMPARE(settingValue(QStringLiteral("hubName")).toString(), QStringLiteral("fromCommandLine"));
    }

    // An override holding an invalid QVariant still counts as set. Readers must return that
    // invalid value and fall through neither to "stored" nor to "default"; the capitalising reader
    // must stop there as well instead of going on to "HiddenKey".
    void invalidOverrideHidesStoredValue()
    {
        settings()->setValue(QStringLiteral("hiddenKey"), QStringLiteral("stored"));
        settings()->setOverride(QStringLiteral("hiddenKey"), QVariant());
        const QVariant value = settingValue(QStringLiteral("hiddenKey"), QStringLiteral("default"));
        QVERIFY(!value.isValid());
        QCOMPARE(settingValueCapitalized(QStringLiteral("hiddenKey"), QStringLiteral("default")), QVariant());
    }

    // The expected results follow QVariant's conversion of strings. For bool, an empty text, "0"
    // and "false" are false and other text is true, so "600" is true. For int, text that isn't a
    // number gives 0, so "true" reads as 0.
    void storedTextServesTypedReaders_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("asBool");
        QTest::newRow("number text") << QStringLiteral("600") << 600 << true;
        // An empty stored value is still a stored value: the readers must give 0 and false here,
        // not their defaults 42 and true.
        QTest::newRow("empty") << QString() << 0 << false;
        QTest::newRow("zero") << QStringLiteral("0") << 0 << false;
        QTest::newRow("false") << QStringLiteral("false") << 0 << false;
        QTest::newRow("true") << QStringLiteral("true") << 0 << true;
    }

    void storedTextServesTypedReaders()
    {
        QFETCH(QString, stored);
        QFETCH(int, asInt);
        QFETCH(bool, asBool);
        // Through the file, as a user or an older release would have left it.
        settings()->setValue(QStringLiteral("typedKey"), stored);
        settings()->sync();
        // No row expects 42, so getting 42 here would mean that the stored text was passed over in
        // favour of the default.
        QCOMPARE(settingValue(QStringLiteral("typedKey"), 42).toInt(), asInt);
        QCOMPARE(settingValue(QStringLiteral("typedKey"), true).toBool(), asBool);
        settings()->remove(QStringLiteral("typedKey"));
        // With the key gone the default applies again, which also leaves nothing behind for the
        // next row.
        QCOMPARE(settingValue(QStringLiteral("typedKey"), 42).toInt(), 42);
    }

    // Each row has its own key suffix, from A to F, because an override set by one row stays in
    // force while the later rows run.
    void capitalizedRetry_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QVariantMap>("overrides");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("only capitalised stored")
            << QVariantMap {{QStringLiteral("DebugCapA"), QStringLiteral("true")}} << QVariantMap()
            << QStringLiteral("debugCapA") << QVariant(QStringLiteral("true"));
        QTest::newRow("key itself wins over capitalised")
            << QVariantMap {{QStringLiteral("debugCapB"), QStringLiteral("own")},
                            {QStringLiteral("DebugCapB"), QStringLiteral("capitalised")}}
            << QVariantMap() << QStringLiteral("debugCapB") << QVariant(QStringLiteral("own"));
        // An override on the key as given is found before the capitalised spelling is tried, so
        // the stored "DebugCapC" must not come through.
        QTest::newRow("override of key wins over stored capitalised")
            << QVariantMap {{QStringLiteral("DebugCapC"), QStringLiteral("capitalised")}}
            << QVariantMap {{QStringLiteral("debugCapC"), QStringLiteral("override")}}
            << QStringLiteral("debugCapC") << QVariant(QStringLiteral("override"));
        // The retry looks at overrides too, not just at the store: "debugCapD" is found nowhere,
        // then "DebugCapD" is found first as an override.
        QTest::newRow("override of capitalised key")
            << QVariantMap {{QStringLiteral("DebugCapD"), QStringLiteral("stored")}}
            << QVariantMap {{QStringLiteral("DebugCapD"), QStringLiteral("override")}}
            << QStringLiteral("debugCapD") << QVariant(QStringLiteral("override"));
        QTest::newRow("neither gives default")
            << QVariantMap() << QVariantMap() << QStringLiteral("debugCapE") << QVariant(QStringLiteral("default"));
        // The retry works in one direction. Asking for "CapF" must not find a stored "capF", so
        // the default is returned.
        QTest::newRow("capitalised key does not fall back to lower case")
            << QVariantMap {{QStringLiteral("capF"), QStringLiteral("lower")}} << QVariantMap()
            << QStringLiteral("CapF") << QVariant(QStringLiteral("default"));
    }

    void capitalizedRetry()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QVariantMap, overrides);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings()->setValue(it.key(), it.value());
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            settings()->setOverride(it.key(), it.value());
        QCOMPARE(settingValueCapitalized(key, QStringLiteral("default")), expected);
        // Takes back the stored values only. The overrides remain set, so a new row must not reuse
        // a key from another row.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings()->remove(it.key());
    }

    // Asks for each directory and checks both its path and that it exists on disk, since
    // absolutePath() is mere text and says nothing about creation.
    void foldersAreCreated()
    {
        const QString data = dataHome() + QStringLiteral("/Q7N/Orbicaster");
        // Precondition for the checks below: if the folder were already there, finding it
        // afterwards would not prove that dataDirectory() made it.
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/reports")));

        // Two levels are missing at this point, so the call has to create the parent "reports" as
        // well as "network".
        const QDir network = settings()->dataDirectory(QStringLiteral("reports/network"));
        QCOMPARE(network.absolutePath(), data + QStringLiteral("/reports/network"));
        QVERIFY(QFileInfo(data + QStringLiteral("/reports")).isDir());
        QVERIFY(network.exists());

        // Leaving out the argument and passing a null string must both mean the data directory
        // itself.
        QCOMPARE(settings()->dataDirectory().absolutePath(), data);
        QCOMPARE(settings()->dataDirectory(QString()).absolutePath(), data);
        // The cache, temporary and log folders are expected below the data directory, not in the
        // separate cache location that the platform offers.
        QCOMPARE(settings()->cacheDirectory().absolutePath(), data + QStringLiteral("/Cache"));
        QCOMPARE(settings()->cacheDirectory(QStringLiteral("Diagnostics")).absolutePath(),
                 data + QStringLiteral("/Cache/Diagnostics"));
        QCOMPARE(settings()->temporaryDirectory().absolutePath(), data + QStringLiteral("/Cache/Temporary"));
        QCOMPARE(settings()->logsDirectory().absolutePath(), data + QStringLiteral("/Logs"));
        QCOMPARE(settings()->configDirectory().absolutePath(),
                 QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Q7N/Orbicaster"));
        for (const QString &sub : {QStringLiteral("/Cache/Diagnostics"), QStringLiteral("/Cache/Temporary"),
                                   QStringLiteral("/Logs")})
            QVERIFY2(QFileInfo(data + sub).isDir(), qPrintable(sub));
        QVERIFY(settings()->configDirectory().exists());
    }

    // Registers twice and shows that the second call leaves files alone that are already right.
    // Comparing contents would not be enough, as a rewrite with the same bytes looks equal; the
    // modification time tells the two apart.
    void urlSchemesRegisteredOnce()
    {
        const QString applications = dataHome() + QStringLiteral("/applications");
        const QStringList schemes = {QStringLiteral("q7norbicaster"), QStringLiteral("q7nocregistration")};

        settings()->registerUrlSchemes();

        // Whole seconds, so the value survives file systems that store no fractions, and UTC, to
        // match the toUTC() in the comparison further down.
        QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC);
        QHash<QString, QByteArray> first;
        for (const QString &scheme : schemes) {
            const QString path = UrlSchemeRegistration::registrationPath(scheme);
            QCOMPARE(QFileInfo(path).absolutePath(), applications);
            const QByteArray entry = fileBytes(path);
            QVERIFY2(!entry.isEmpty(), qPrintable(path));
            QVERIFY(entry.startsWith("[Desktop Entry]\n"));
            // The program path stands in double quotes, followed by %u, the field code of desktop
            // entries that is replaced by the URL being opened.
            QCOMPARE(entryLine(entry, "Exec"),
                     QLatin1Char('"') + QCoreApplication::applicationFilePath() + QStringLiteral("\" %u"));
            QCOMPARE(entryLine(entry, "MimeType"), QStringLiteral("x-scheme-handler/") + scheme + QLatin1Char(';'));
            QCOMPARE(entryLine(entry, "Type"), QStringLiteral("Application"));
            first.insert(scheme, entry);

            // An old time stamp shows whether the second registration writes the file again.
            QFile file(path);
            // setFileTime() needs an open file. ReadWrite does not truncate, so the entry's
            // content is kept for the comparison after the second registration.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }

        settings()->registerUrlSchemes();
        for (const QString &scheme : schemes) {
            const QString path = UrlSchemeRegistration::registrationPath(scheme);
            QCOMPARE(fileBytes(path), first.value(scheme));
            QCOMPARE(QFileInfo(path).lastModified().toUTC(), old);
        }
        // One file per scheme and nothing else. A case that registers a further scheme in this
        // folder must run after this one, or the count no longer fits.
        QCOMPARE(QDir(applications).entryList({QStringLiteral("*.desktop")}, QDir::Files).size(), 2);
    }

    // The expected texts are what stands in the file, before any desktop entry parser has undone
    // the escaping.
    void urlSchemeProgramPathIsQuoted_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("/opt/orbicaster/orbicaster")
                               << QStringLiteral("\"/opt/orbicaster/orbicaster\" %u");
        QTest::newRow("space") << QStringLiteral("/opt/my apps/orbicaster")
                               << QStringLiteral("\"/opt/my apps/orbicaster\" %u");
        // Inside the quotes the Exec rules escape " ` $ \ with a backslash, and the string rules
        // escape that backslash once more; % is doubled so it never becomes a field code.
        QTest::newRow("quote percent dollar")
            << QStringLiteral("/opt/a \"b\" 100%u $HOME/orbicaster")
            << QStringLiteral("\"/opt/a \\\\\"b\\\\\" 100%%u \\\\$HOME/orbicaster\" %u");
        // Traced through both steps: a backtick becomes \` and then \\`, while a single backslash
        // becomes two and then four.
        QTest::newRow("backtick and backslash")
            << QStringLiteral("/opt/`x`\\y/orbicaster")
            << QStringLiteral("\"/opt/\\\\`x\\\\`\\\\\\\\y/orbicaster\" %u");
        // Text such as %1 in the path must come through as %%1. It would be damaged if the path
        // were filled into a template whose later placeholders are then replaced in the result.
        QTest::newRow("placeholder-like text") << QStringLiteral("/opt/%1 %2/orbicaster")
                                               << QStringLiteral("\"/opt/%%1 %%2/orbicaster\" %u");
    }

    // The program is handled as text, and the test creates none of these paths. All rows register
    // the same scheme, so each row also shows that a new program path replaces the entry written
    // by the row before.
    void urlSchemeProgramPathIsQuoted()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        const QString scheme = QStringLiteral("q7ntest");
        QVERIFY(UrlSchemeRegistration::registerScheme(scheme, program));
        const QByteArray entry = fileBytes(UrlSchemeRegistration::registrationPath(scheme));
        QCOMPARE(entryLine(entry, "Exec"), exec);
        QCOMPARE(entryLine(entry, "MimeType"), QStringLiteral("x-scheme-handler/q7ntest;"));
        QCOMPARE(entryLine(entry, "Name"), QStringLiteral("URL:q7ntest"));
    }

    // Eight threads hit the manager with writes, reads, overrides, removals and syncs at once.
    // Lost or mixed-up values show in wrongReads and in the final check of the store; a deadlock
    // shows as a wait that times out.
    void concurrentReadsAndWrites()
    {
        constexpr int threadCount = 8;
        constexpr int rounds = 2000;
        settings()->setValue(QStringLiteral("shared"), 0);
        std::atomic<int> wrongReads {0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back(QThread::create([t, &wrongReads] {
                const QString own = QStringLiteral("thread%1").arg(t);
                for (int i = 0; i < rounds; ++i) {
                    settings()->setValue(own, i);
                    // No other thread writes this key, so the value just stored must come back
                    // exactly, whatever the others are doing.
                    if (settingValue(own).toInt() != i)
                        ++wrongReads;
                    settingValue(QStringLiteral("shared"));
                    // A new key each round: 8 threads times 2000 rounds add 16000 overrides, so
                    // the set of overrides keeps growing while other threads search it.
                    settings()->setOverride(QStringLiteral("override%1-%2").arg(t).arg(i), i);
                    // The neighbour may or may not have set this key yet, so the result is
                    // ignored. The call is there to overlap a read with another thread's write.
                    settingValue(QStringLiteral("override%1-%2").arg((t + 1) % threadCount).arg(i));
                    settingValueCapitalized(QStringLiteral("debugConcurrent"), false);
                    // True 20 times per thread, at rounds 0, 100 and so on up to 1900, so that
                    // syncs fall between the other threads' writes.
                    if (i % 100 == 0) {
                        settings()->setValue(QStringLiteral("shared"), i);
                        settings()->sync();
                    }
                    // One round in ten removes the key that the other nine write, mixing removals
                    // with insertions.
                    if (i % 10 == 0)
                        settings()->remove(QStringLiteral("scratch") + own);
                    else
                        settings()->setValue(QStringLiteral("scratch") + own, QString::number(i));
                }
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(60000));
        QCOMPARE(wrongReads.load(), 0);
        // The last round writes 1999, so that is what each thread's key must hold in the store
        // after the sync.
        settings()->sync();
        QSettings fresh;
        for (int t = 0; t < threadCount; ++t)
            QCOMPARE(fresh.value(QStringLiteral("thread%1").arg(t)).toInt(), rounds - 1);
    }
};

ORBICASTER_TEST_MAIN(TestApplicationSettings, QCoreApplication)

#include "tst_applicationsettings.moc"
