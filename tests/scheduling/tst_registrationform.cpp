// The account page of the settings dialog in a real window on the test display, driven with the
// mouse and the keyboard, against a registration web service of our own (HTTPS, throw-away CA)
// and a scheduling service of ours on the test broker: a refused sign-up shows the service's
// words and stores nothing, an accepted one stores the address and says so, a registered address
// is not sent again, the list shows each address with what the scheduling service says of it,
// and Delete deregisters after the question. Any QML warning fails the test. With
// ORBICASTER_SCREENSHOT_DIR set, the form is saved there.

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "CapturedLog.h"
#include "FakeHttpServer.h"
#include "FakeSchedulingService.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "ServiceDefaults.h"
#include "TLCommon.h"
#include "TestEnvironment.h"
#include "ThrowAwayCa.h"
#include "UserRegistrationStore.h"
#include "WebSocketPeer.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

constexpr int patience = 30000;
const QString ann = QStringLiteral("ann+notes@example.org");

// The dialog, and the main item's hand-over of a new address to the scheduling client.
const char *const scene = "\n"
    "import QtQuick 2.15\n"
    "import QtQuick.Window 2.15\n"
    "import orbicasterbase 1.0\n"
    "import Scheduling 1.0\n"
    "import RegistrationEventManager 1.0\n"
    "import \"qrc:/orbicasterbase/Settings\"\n"
    "Window {\n"
    "    width: 700\n"
    "    height: 700\n"
    "    visible: true\n"
    "    color: \"white\"\n"
    "    SettingsDialog { id: dialog; objectName: \"dialog\" }\n"
    "    Connections {\n"
    "        target: RegistrationEventManager\n"
    "        function onAddUserSignal(email) { SchedulingClientController.addUser(email) }\n"
    "    }\n"
    "}\n";

bool stored(const QString &email)
{
    return UserRegistrationStore::shared()->indexOf(email) >= 0;
}

}

class tst_RegistrationForm : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    std::unique_ptr<QmlWarningCapture> m_warnings;
    ThrowAwayCa m_ca;
    FakeHttpServer m_registration;
    std::unique_ptr<FakeSchedulingService> m_scheduling;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_root.get()); }
    QObject *object(const char *name) const { return m_root->findChild<QObject *>(QLatin1String(name)); }
    QQuickItem *item(const char *name) const { return m_root->findChild<QQuickItem *>(QLatin1String(name)); }

    // A button of a popup, once the popup shows its content.
    static QQuickItem *shownButton(QObject *popup, const char *name)
    {
        for (QQuickItem *button : popup->findChildren<QQuickItem *>(QLatin1String(name))) {
            if (button->isVisible() && button->window())
                return button;
        }
        return nullptr;
    }

    static QList<QQuickItem *> itemsUnder(QQuickItem *root)
    {
        QList<QQuickItem *> found;
        for (QQuickItem *child : root->childItems())
            found << child << itemsUnder(child);
        return found;
    }

    // Rows are the repeater's items: found by the item tree, not by their QObject parents.
    QQuickItem *row(const QString &address) const
    {
        for (QQuickItem *candidate : itemsUnder(item("registeredAddressList"))) {
            if (candidate->objectName() != QLatin1String("registeredAddressRow"))
                continue;
            if (candidate->property("address").toString() == address)
                return candidate;
        }
        return nullptr;
    }

    static QQuickItem *child(QQuickItem *parent, const char *name)
    {
        return parent ? parent->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
    }

    void click(QQuickItem *target)
    {
        QVERIFY(target);
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre);
    }

    void type(const QString &text)
    {
        QQuickItem *field = item("registrationEmailField");
        click(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 20000);
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Backspace);
        for (const QChar character : text)
            QTest::keyClick(window(), character.toLatin1());
        QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), text, 20000);
    }

    // The message popup's text once it is open; its OK then closes it.
    QString takeMessage()
    {
        QObject *popup = object("registrationMessagePopup");
        if (!QTest::qWaitFor([&] { return popup->property("opened").toBool() && shownButton(popup, "sessionDialogCloseButton"); },
                             patience))
            return QStringLiteral("(no message)");
        const QString message = popup->property("message").toString();
        click(shownButton(popup, "sessionDialogCloseButton"));
        if (!QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, patience))
            return QStringLiteral("(the message stayed)");
        return message;
    }

    void screenshot(const QString &name)
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("ORBICASTER_SCREENSHOT_DIR"));
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QVERIFY(window()->grabWindow().save(folder + QLatin1Char('/') + name));
    }

    void setDialogOpen(bool open)
    {
        QObject *dialog = object("dialog");
        QMetaObject::invokeMethod(dialog, open ? "openRegistrationTab" : "close");
        QTRY_COMPARE_WITH_TIMEOUT(dialog->property("opened").toBool(), open, patience);
        if (!open)
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), patience);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TransportTest::inTestNetwork() || !BrokerTest::available())
            QSKIP("needs the test network and broker of scripts/test.sh");
        m_log = BrokerTest::attachLogAndConfigure();
        ApplicationSettingsManager::instance()->setOverride(
            QStringLiteral("deviceNetworkAlias"), QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
        QVERIFY(m_ca.isValid());
        QVERIFY(m_registration.listenTls(m_ca.serverConfiguration()));
        BrokerTest::set(ServiceDefaults::registrationAddressKey, m_registration.httpsUrl().toString());
        BrokerTest::set(ServiceDefaults::registrationCaCertificatesKey, m_ca.caPath());
        registerQmlTypes();
        registerResources();
        m_warnings = std::make_unique<QmlWarningCapture>();

        QSharedPointer<RabbitManager> broker = RabbitManager::sharedManager(QStringLiteral("Rabbit"));
        broker->startConnection();
        m_scheduling = std::make_unique<FakeSchedulingService>(broker, TLCommon::ocIdentifier());
        QTRY_VERIFY_WITH_TIMEOUT(m_scheduling->isReady(), patience);
        m_scheduling->setStatus(ann, QStringLiteral("Verified"));

        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(QByteArray(scene), QUrl::fromLocalFile(QStringLiteral("scene.qml")));
        m_root.reset(component.create());
        QVERIFY2(m_root, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window(), patience));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window(), patience));
    }

    void cleanupTestCase()
    {
        m_root.reset();
        m_engine.reset();
        m_scheduling.reset();
        BrokerTest::settle();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            const QStringList lines = m_log->lines();
            for (const QString &line : lines.mid(qMax(0, int(lines.size()) - 60)))
                qInfo().noquote() << line;
        }
        const QStringList seen = m_warnings->takeWithoutMediaLines();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    // Sign-up as a person does it, from a refusal to the address in the list and its removal.
    void signUpListAndDeregister()
    {
        setDialogOpen(true);
        QVERIFY(item("registrationStatusText")->isVisible());
        QCOMPARE(item("registrationStatusText")->property("text").toString(), QStringLiteral("Not registered."));
        QVERIFY(!item("registeredAddressList")->isVisible());

        // Five characters are not enough to ask.
        type(QStringLiteral("a@b.c"));
        QVERIFY(!item("updateRegistrationButton")->isEnabled());

        // A refusal shows the service's words; the address stays in the field and is not stored.
        m_registration.enqueue({500, R"({"message": "Sign-ups are closed today"})", "application/json"});
        type(ann);
        QVERIFY(item("updateRegistrationButton")->isEnabled());
        click(item("updateRegistrationButton"));
        QCOMPARE(takeMessage(), QStringLiteral("Sign-ups are closed today"));
        QCOMPARE(m_registration.requests().size(), 1);
        QCOMPARE(item("registrationEmailField")->property("text").toString(), ann);
        QVERIFY(!stored(ann));
        QCOMPARE(item("registrationStatusText")->property("text").toString(),
                 QStringLiteral("Unable to complete registration: Sign-ups are closed today"));

        // Answered (the service's body is a bare true): Return in the field sends it; the address
        // is stored and the field emptied.
        m_registration.enqueue({200, "true", "application/json"});
        click(item("registrationEmailField"));
        QTest::keyClick(window(), Qt::Key_Return);
        QCOMPARE(takeMessage(), QStringLiteral("A verification email has been sent to you."));
        QCOMPARE(m_registration.requests().size(), 2);
        QVERIFY(QByteArray(m_registration.requests().last().target).contains("ann%2Bnotes%40example.org"));
        QVERIFY(stored(ann));
        QCOMPARE(item("registrationEmailField")->property("text").toString(), QString());
        QCOMPARE(item("registrationStatusText")->property("text").toString(), QStringLiteral("Pending verification."));
        screenshot(QStringLiteral("registration-pending.png"));

        // The same address again: said so, selected, and not sent.
        type(ann);
        click(item("updateRegistrationButton"));
        QCOMPARE(takeMessage(), QStringLiteral("The email address you entered is already registered."));
        QCOMPARE(item("registrationEmailField")->property("selectedText").toString(), ann);
        QTest::qWait(300);
        QCOMPARE(m_registration.requests().size(), 2);

        // The next look at the page lists it, with the scheduling service's word on it.
        setDialogOpen(false);
        setDialogOpen(true);
        QTRY_VERIFY_WITH_TIMEOUT(item("registeredAddressList")->isVisible(), patience);
        QVERIFY(!item("registrationStatusText")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(row(ann), patience);
        QCOMPARE(child(row(ann), "registeredAddressText")->property("text").toString(), ann);
        QTRY_COMPARE_WITH_TIMEOUT(child(row(ann), "registeredAddressStatus")->property("text").toString(),
                                  QStringLiteral("Verified"), patience);
        screenshot(QStringLiteral("registration-form.png"));

        // Delete asks first; NO keeps the address, YES deregisters it.
        QObject *question = object("deregisterPopup");
        click(child(row(ann), "registeredAddressDeleteButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shownButton(question, "deregisterNoButton"), patience);
        click(shownButton(question, "deregisterNoButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!question->property("visible").toBool(), patience);
        QVERIFY(stored(ann));
        click(child(row(ann), "registeredAddressDeleteButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shownButton(question, "deregisterYesButton"), patience);
        click(shownButton(question, "deregisterYesButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!stored(ann), patience);
        QTRY_COMPARE_WITH_TIMEOUT(m_scheduling->count(QStringLiteral("user-deregister"), ann), 1, patience);
        QTRY_VERIFY_WITH_TIMEOUT(!row(ann), patience);
    }
};

ORBICASTER_TEST_MAIN(tst_RegistrationForm, QGuiApplication)
#include "tst_registrationform.moc"
