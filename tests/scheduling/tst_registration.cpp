// The e-mail sign-up against a registration web service of our own: HTTPS on the loopback
// address with a certificate of a throw-away CA, which the client trusts through its setting.
// What reaches the service (each address and key one path segment, the key as the query), which
// answers count as success, what a refusal leaves behind, and the registration flag that follows
// the stored addresses.

#include "ApplicationSettingsManager.h"
#include "CapturedLog.h"
#include "FakeHttpServer.h"
#include "OpenAppEventFilter.h"
#include "RegistrationEventManager.h"
#include "ServiceDefaults.h"
#include "TLCommon.h"
#include "TestEnvironment.h"
#include "ThrowAwayCa.h"
#include "UserRegistrationStore.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(FakeHttpServer::Response)

namespace {

const QString apiKey = QStringLiteral("51704c27t-@~++K+W-8mzqwbv12-LXQPR");

using Response = FakeHttpServer::Response;

Response json(int status, const QByteArray &body)
{
    return {status, body, "application/json"};
}

// The path of a request target, split at its slashes and each segment decoded.
QStringList segments(const QByteArray &target)
{
    const QByteArray path = target.left(target.indexOf('?'));
    QStringList decoded;
    for (const QByteArray &segment : path.split('/'))
        decoded << QUrl::fromPercentEncoding(segment);
    return decoded;
}

QString queryValue(const QByteArray &target, const QString &name)
{
    const int question = target.indexOf('?');
    if (question < 0)
        return {};
    return QUrlQuery(QString::fromLatin1(target.mid(question + 1))).queryItemValue(name, QUrl::FullyDecoded);
}

}

class tst_Registration : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    ThrowAwayCa m_ca;
    std::unique_ptr<FakeHttpServer> m_service;

    static void set(const QString &key, const QVariant &value)
    {
        ApplicationSettingsManager::instance()->setValue(key, value);
    }

    static void forgetAddresses()
    {
        for (const QVariantMap &record : UserRegistrationStore::shared()->records())
            UserRegistrationStore::shared()->remove(record.value(QStringLiteral("email")).toString());
    }

    // Waits until count requests reached the service.
    bool waitForRequests(int count) { return QTest::qWaitFor([&] { return m_service->requests().size() >= count; }, 20000); }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = CapturedLog::attach();
        QVERIFY(m_ca.isValid());
        set(ServiceDefaults::registrationCaCertificatesKey, m_ca.caPath());
    }

    void init()
    {
        forgetAddresses();
        OpenAppEventFilter::instance()->setSecretKey(QString());
        m_service = std::make_unique<FakeHttpServer>();
        QVERIFY(m_service->listenTls(m_ca.serverConfiguration()));
        set(ServiceDefaults::registrationAddressKey, m_service->httpsUrl().toString());
        set(ServiceDefaults::registrationApiKeyKey, ServiceDefaults::registrationApiKey);
    }

    void cleanup()
    {
        // Neither the link's secret nor the API key belongs in the log.
        QVERIFY(!m_log->contains(QStringLiteral("8mzqwbv12")));
        QVERIFY(!m_log->contains(QStringLiteral("s3cret-Key")));
    }

    // The address is one path segment whatever it holds, the device the next; the key, handed
    // out URL-encoded, arrives as the query's apiKey with its plus signs still plus signs.
    void signUpUrlCarriesTheAddressAsOneSegment_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("plain") << QStringLiteral("ann@example.org");
        QTest::newRow("question mark") << QStringLiteral("a?b=c@example.org");
        QTest::newRow("hash") << QStringLiteral("a#b@example.org");
        QTest::newRow("slash") << QStringLiteral("a/b/c@example.org");
        QTest::newRow("percent") << QStringLiteral("a%2Fb%@example.org");
        QTest::newRow("ampersand and plus") << QStringLiteral("a&apiKey=x+y@example.org");
    }

    void signUpUrlCarriesTheAddressAsOneSegment()
    {
        QFETCH(QString, email);
        m_service->setDefaultResponse(json(200, R"({"success": true})"));
        RegistrationEventManager manager;
        QSignalSpy added(&manager, &RegistrationEventManager::addUserSignal);
        manager.registerUser(email);
        QVERIFY(waitForRequests(1));
        const QByteArray target = m_service->requests().first().target;
        QCOMPARE(m_service->requests().first().method, QByteArray("GET"));
        QCOMPARE(segments(target), (QStringList {QString(), QStringLiteral("KRS"), QStringLiteral("register"),
                                                 QStringLiteral("orbicaster"), QStringLiteral("initial"), email,
                                                 TLCommon::ocIdentifier(), QString()}));
        QCOMPARE(queryValue(target, QStringLiteral("apiKey")), apiKey);
        QVERIFY2(!target.mid(target.indexOf('?')).contains('+'), target.constData());
        QCOMPARE(QUrlQuery(QString::fromLatin1(target.mid(target.indexOf('?') + 1))).queryItems().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(added.size(), 1, 20000);
        QCOMPARE(added.first().first().toString(), email);
    }

    // A key can only come from a validation link, whose check lets none of these through; were
    // one set anyway, it would not be sent, and the URL would still keep it in one segment.
    void validationKeysAreCheckedAndEncoded_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("question mark") << QStringLiteral("k?apiKey=x");
        QTest::newRow("hash") << QStringLiteral("k#frag");
        QTest::newRow("slash") << QStringLiteral("../initial/k");
        QTest::newRow("percent") << QStringLiteral("k%2F%");
    }

    void validationKeysAreCheckedAndEncoded()
    {
        QFETCH(QString, key);
        const QUrl url = RegistrationEventManager::validationUrl(m_service->httpsUrl(), key, QStringLiteral("dev/1"),
                                                                 ServiceDefaults::registrationApiKey);
        const QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        QCOMPARE(segments(target).mid(5), (QStringList {key, QStringLiteral("dev/1"), QString()}));
        QCOMPARE(queryValue(target, QStringLiteral("apiKey")), apiKey);

        OpenAppEventFilter::instance()->handleUrl(QStringLiteral("q7nocregistration://validate/") + key);
        RegistrationEventManager manager;
        OpenAppEventFilter::instance()->setSecretKey(key);
        manager.validateUser();
        QCOMPARE(manager.registrationStatus(), QStringLiteral("Unable to complete validation"));
        QTest::qWait(300);
        QCOMPARE(m_service->requests().size(), 0);
    }

    // A validation link, however it arrives, sends its key to the service. A 2xx answer holding
    // "true" verifies unless it also holds the service's refusal; a refusal says so, wherever it
    // comes; an answer holding neither leaves the status as it was, and so does a failed exchange
    // or an error status, which never verifies whatever its body says.
    void validationLinkIsSentAndAnswered_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("status");
        const QString verified = QStringLiteral("Verified");
        const QString failed = QStringLiteral("Unable to complete validation");
        // Where the link finds the page: the address signed up, its mail awaited.
        const QString unchanged = QStringLiteral("Pending verification.");
        QTest::newRow("bare true") << json(200, "true") << true << verified;
        QTest::newRow("validated object") << json(200, R"({"validated": true})") << true << verified;
        QTest::newRow("success object") << json(200, R"({"success": true})") << true << verified;
        QTest::newRow("text holding true") << Response {200, "validation: true\n", "text/plain"} << true << verified;
        QTest::newRow("true and refusal") << Response {200, "true? Unable to complete validation", "text/plain"} << true
                                          << failed;
        QTest::newRow("refusal") << json(200, R"({"error": "Unable to complete validation"})") << true << failed;
        QTest::newRow("capital True only") << json(200, R"({"validated": True})") << true << unchanged;
        QTest::newRow("false") << json(200, R"({"success": false})") << true << unchanged;
        QTest::newRow("server error saying true") << json(500, R"({"success": true})") << true << unchanged;
        QTest::newRow("not found saying true") << Response {404, "true", "text/plain"} << true << unchanged;
        QTest::newRow("server error with the refusal")
            << json(500, R"({"error": "Unable to complete validation"})") << true << failed;
        QTest::newRow("unreachable") << Response {} << false << unchanged;
    }

    void validationLinkIsSentAndAnswered()
    {
        QFETCH(Response, response);
        QFETCH(bool, reachable);
        QFETCH(QString, status);
        m_service->setDefaultResponse(response);
        if (!reachable)
            m_service->refuse();
        RegistrationEventManager manager;
        const QString before = QStringLiteral("Pending verification.");
        manager.setRegistrationStatus(before);
        QSignalSpy updated(&manager, &RegistrationEventManager::updatedUser);
        const int warnings = m_log->lines().filter(QStringLiteral("Failed to verify user")).size();
        OpenAppEventFilter::instance()->handleUrl(QStringLiteral("q7nocregistration://validate/s3cret-Key_1.2~3"));
        if (reachable) {
            QVERIFY(waitForRequests(1));
            const QByteArray target = m_service->requests().first().target;
            QCOMPARE(segments(target).mid(1), (QStringList {QStringLiteral("KRS"), QStringLiteral("register"),
                                                            QStringLiteral("orbicaster"), QStringLiteral("validate"),
                                                            QStringLiteral("s3cret-Key_1.2~3"), TLCommon::ocIdentifier(),
                                                            QString()}));
        }
        // Every answer ends in a status or, holding neither word, in a log line.
        QTRY_VERIFY_WITH_TIMEOUT(manager.registrationStatus() != before
                                     || m_log->lines().filter(QStringLiteral("Failed to verify user")).size() > warnings,
                                 20000);
        QTest::qWait(100);
        QCOMPARE(manager.registrationStatus(), status);
        QCOMPARE(updated.size(), status == QLatin1String("Verified") ? 1 : 0);
    }

    // A 2xx answer stores the address whatever its body says; a failed exchange or an error
    // status shows why, stores nothing and reports no update.
    void signUpCountsOnlyWhenTheServiceAnswered_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::newRow("success object") << json(200, R"({"success": true})") << true << true << QString();
        QTest::newRow("bare true") << json(200, "true") << true << true << QString();
        QTest::newRow("text") << Response {200, "Registration mail sent.", "text/plain"} << true << true << QString();
        QTest::newRow("empty created") << Response {201, "", "text/plain"} << true << true << QString();
        QTest::newRow("success false") << json(200, R"({"success": false, "message": "Address blocked"})") << true
                                       << true << QString();
        QTest::newRow("server error") << json(500, R"({"message": "it is true that we broke"})") << true << false
                                      << QStringLiteral("it is true that we broke");
        QTest::newRow("server error saying success") << json(500, R"({"success": true})") << true << false
                                                     << QStringLiteral("The registration service answered with status 500.");
        QTest::newRow("not found") << Response {404, "true", "text/plain"} << true << false << QString();
        QTest::newRow("unreachable") << Response {} << false << false << QString();
    }

    void signUpCountsOnlyWhenTheServiceAnswered()
    {
        QFETCH(Response, response);
        QFETCH(bool, reachable);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        const QString email = QStringLiteral("ann@example.org");
        m_service->setDefaultResponse(response);
        if (!reachable)
            m_service->refuse();
        RegistrationEventManager manager;
        QSignalSpy added(&manager, &RegistrationEventManager::addUserSignal);
        QSignalSpy updated(&manager, &RegistrationEventManager::updatedUser);
        QSignalSpy answered(&manager, &RegistrationEventManager::signUpAnswered);
        manager.registerUser(email);
        // Nothing counts before the service answered.
        QCOMPARE(manager.registrationStatus(), QStringLiteral("Not registered."));
        QCOMPARE(added.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 20000);
        QCOMPARE(answered.first().at(0).toString(), email);
        QCOMPARE(answered.first().at(1).toBool(), accepted);
        QCOMPARE(added.size(), accepted ? 1 : 0);
        QCOMPARE(updated.size(), accepted ? 1 : 0);
        const QString shown = answered.first().at(2).toString();
        if (accepted) {
            QCOMPARE(manager.registrationStatus(), QStringLiteral("Pending verification."));
        } else {
            QVERIFY(!shown.isEmpty());
            if (!message.isEmpty())
                QCOMPARE(shown, message);
            QCOMPARE(manager.registrationStatus(), QStringLiteral("Unable to complete registration: ") + shown);
        }
        QCOMPARE(m_service->requests().size(), reachable ? 1 : 0);
    }

    // What is no address, or is one already registered, never leaves the device.
    void addressesThatAreNotSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Please enter a valid email address.");
        QTest::newRow("no at") << QStringLiteral("ann.example.org") << invalid;
        QTest::newRow("no domain dot") << QStringLiteral("ann@localhost") << invalid;
        QTest::newRow("two ats") << QStringLiteral("ann@b@example.org") << invalid;
        QTest::newRow("space") << QStringLiteral("ann smith@example.org") << invalid;
        QTest::newRow("path in the domain") << QStringLiteral("ann@example.org/../x") << invalid;
        QTest::newRow("double dot") << QStringLiteral("ann..b@example.org") << invalid;
        QTest::newRow("registered") << QStringLiteral("bob@example.org")
                                    << QStringLiteral("The email address you entered is already registered.");
    }

    void addressesThatAreNotSent()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        UserRegistrationStore::shared()->add({{QStringLiteral("email"), QStringLiteral("bob@example.org")}});
        RegistrationEventManager manager;
        QSignalSpy answered(&manager, &RegistrationEventManager::signUpAnswered);
        QSignalSpy added(&manager, &RegistrationEventManager::addUserSignal);
        manager.registerUser(text);
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.first().at(1).toBool(), false);
        QCOMPARE(answered.first().at(2).toString(), message);
        QTest::qWait(300);
        QCOMPARE(m_service->requests().size(), 0);
        QCOMPARE(added.size(), 0);
    }

    // The flag follows what is stored at each check, and only then.
    void registeredFlagFollowsTheStoredAddresses()
    {
        RegistrationEventManager manager;
        QVERIFY(!manager.isUserRegistered());
        QSignalSpy changed(&manager, &RegistrationEventManager::isUserRegisteredChanged);
        UserRegistrationStore::shared()->add({{QStringLiteral("email"), QStringLiteral("cy@example.org")}});
        QVERIFY(!manager.isUserRegistered());
        manager.checkRegistrationStatus();
        QVERIFY(manager.isUserRegistered());
        manager.checkRegistrationStatus();
        QCOMPARE(changed.size(), 1);
        UserRegistrationStore::shared()->remove(QStringLiteral("cy@example.org"));
        manager.checkRegistrationStatus();
        QVERIFY(!manager.isUserRegistered());
        QCOMPARE(changed.size(), 2);
        // A new manager starts from what is stored.
        UserRegistrationStore::shared()->add({{QStringLiteral("email"), QStringLiteral("cy@example.org")}});
        QVERIFY(RegistrationEventManager().isUserRegistered());
    }

    // A service that is not set up as HTTPS, or a trust file that gives no certificate, sends
    // nothing rather than something less safe.
    void noRequestWithoutASafeService_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("readableTrust");
        QTest::newRow("plain http") << QStringLiteral("http://localhost:%1") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("unreadable trust") << QStringLiteral("https://localhost:%1") << false;
    }

    void noRequestWithoutASafeService()
    {
        QFETCH(QString, address);
        QFETCH(bool, readableTrust);
        set(ServiceDefaults::registrationAddressKey, address.contains(QLatin1String("%1"))
                                                         ? address.arg(m_service->port()) : address);
        if (!readableTrust)
            set(ServiceDefaults::registrationCaCertificatesKey, QStringLiteral("/nonexistent/ca.pem"));
        RegistrationEventManager manager;
        QSignalSpy answered(&manager, &RegistrationEventManager::signUpAnswered);
        manager.registerUser(QStringLiteral("ann@example.org"));
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 20000);
        QCOMPARE(answered.first().at(1).toBool(), false);
        QTest::qWait(300);
        QCOMPARE(m_service->requests().size(), 0);
        set(ServiceDefaults::registrationCaCertificatesKey, m_ca.caPath());
    }
};

ORBICASTER_TEST_MAIN(tst_Registration, QGuiApplication)

#include "tst_registration.moc"
