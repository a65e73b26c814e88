// The application window through a real session: the root item connects to the hub role (in a
// process of its own, over the test network) the way the login page asks it to, shows the board
// while the session is open with the hub's name in the header, and returns to the login page
// when the user leaves from the header. Any QML warning fails the test.

#include "BrokerTest.h"
#include "CapturedLog.h"
#include "ConnectionPicker.h"
#include "HubProcess.h"
#include "ModifiedSVGImageProvider.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "PeerConnection.h"
#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "QuickItems.h"
#include "TestEnvironment.h"
#include "TryingAgain.h"
#include "Waiting.h"
#include "WebSocketClient.h"
#include "WebSocketPeer.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int patience = 60000;
// Digits only: the password popup takes nothing else.
const QString hubPassword = QStringLiteral("730215");

}

class tst_WindowSession : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlApplicationEngine> m_engine;

    QObject *named(const char *name) const
    {
        return m_engine->rootObjects().first()->findChild<QObject *>(QLatin1String(name));
    }

    static void click(QQuickWindow *window, QObject *item)
    {
        auto *quickItem = qobject_cast<QQuickItem *>(item);
        QVERIFY(quickItem);
        const QPoint centre = quickItem->mapToScene(QPointF(quickItem->width() / 2, quickItem->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    }

    QString currentPage() const
    {
        auto *item = named("pageStack")->property("currentItem").value<QObject *>();
        return item ? item->objectName() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TransportTest::inTestNetwork() || !BrokerTest::available())
            QSKIP("needs the test network and broker of scripts/test.sh");
        m_log = BrokerTest::attachLogAndConfigure();
        registerQmlTypes();
        registerResources();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void cleanupTestCase()
    {
        m_engine.reset();
        if (!m_warnings)
            return;
        const QStringList seen = m_warnings->takeWithoutMediaLines();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    void loginBoardAndBack()
    {
        HubProcess hub({QStringLiteral("--password"), hubPassword});
        QVERIFY(hub.waitForReady());
        // The connection picker gives the hub five seconds to answer its probe. A hub process
        // just started on a busy machine can take longer over its first client, so the test's
        // own probe, with a generous bound, has it answering before the window asks.
        {
            WebSocketClient probe(HubProcess::address(), ConnectionPicker::hubPort);
            probe.setIdentifier(QStringLiteral("tst-windowsession-probe"));
            QString answer;
            connect(&probe, &WebSocketClient::connectionCompleted, this,
                    [&probe] { probe.sendRequest(QStringLiteral("validatePassword"), {}); });
            connect(&probe, &WebSocketClient::handleMessage, this,
                    [&answer](const QVariantMap &message) { answer = NetworkConnection::metaRequest(message); });
            WAIT_VERIFY(!answer.isEmpty(), patience);
        }

        m_engine = std::make_unique<QQmlApplicationEngine>();
        registerModifiedSVGImageProvider(m_engine.get());
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
        QVERIFY(!m_engine->rootObjects().isEmpty());
        auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, patience));
        QCOMPARE(currentPage(), QStringLiteral("loginPage"));
        // The picker's own probe is answered on this thread, which builds the window: its deferred
        // parts (the updater's first look comes after them) are done first, as a person's typing
        // would wait for them.
        WAIT_VERIFY(m_log->contains(QStringLiteral("maintenancetool")), patience);

        QObject *root = named("orbicaster");
        QVERIFY(root);

        // The hub asks for its password; the user types it into the popup and connects.
        QObject *passwordPopup = named("passwordPopup");
        QVERIFY(passwordPopup);
        QObject *picker = root->property("connectionPicker").value<QObject *>();
        QVERIFY(picker);
        // QtTest cuts a failure's message short: what led up to it goes to the output first.
        const auto sessionStory = [&] {
            QStringList lines = m_log->lines();
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [](const QString &line) { return line.contains(QStringLiteral("JanusManager")); }),
                        lines.end());
            return QStringLiteral("session status %1, picker state %2\nlog:\n%3\nhub:\n%4")
                .arg(int(OrbicasterClientManager::instance()->connectionStatus()))
                .arg(picker->property("currentState").toInt())
                .arg(lines.join(QLatin1Char('\n')), QString::fromUtf8(hub.transcript()));
        };
        const TryingAgain::Outcome tried = TryingAgain::connectThroughTheScreens(
            window, named("connectionFailedPopup"),
            [&] { QVERIFY(QMetaObject::invokeMethod(root, "connectDeviceWithInfo", Q_ARG(QVariant, HubProcess::address()))); },
            [&] { return passwordPopup->property("opened").toBool(); }, 2 * patience);
        if (QTest::currentTestFailed())
            return;
        if (!tried.succeeded) {
            qWarning().noquote() << sessionStory();
            QFAIL("the hub's password popup did not open");
        }
        // The board is behind the popup, but the window keeps the login page's size until the
        // board is in view: grown under the popup's blur, it would show unpainted parts.
        QTest::qWait(500);
        QVERIFY(passwordPopup->property("visible").toBool());
        QCOMPARE(currentPage(), QStringLiteral("mainBoard"));
        QCOMPARE(window->width(), 600);
        QCOMPARE(window->height(), 700);
        named("passwordField")->setProperty("text", hubPassword);
        click(window, named("passwordConnectButton"));
        WAIT_COMPARE(currentPage(), QStringLiteral("mainBoard"), patience);
        WAIT_COMPARE(OrbicasterClientManager::instance()->connectionStatus(), ConnectionStatusType::Connected,
                     patience);
        WAIT_COMPARE(window->width(), 1300, patience);
        WAIT_VERIFY(!named("hubNameText")->property("text").toString().isEmpty(), patience);

        WAIT_VERIFY(!passwordPopup->property("visible").toBool(), patience);
        WAIT_VERIFY(!named("connectingPopup")->property("visible").toBool(), patience);

        // A large file is on its way to the hub (as the file panel sends it) when the user leaves:
        // the login page's foot names it as not sent.
        QTemporaryDir folder;
        const QString large = folder.filePath(QStringLiteral("Board export.pdf"));
        {
            // Sparse: far more than goes before the user leaves.
            QFile file(large);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30));
        }
        OrbicasterClientManager::instance()->peerConnection()->sendFileURL(QUrl::fromLocalFile(large), 0.5, 0.5);
        // The channel is ordered: the file's chunks follow this request.
        WAIT_VERIFY(!hub.requests(QStringLiteral("placeFile")).isEmpty(), patience);

        click(window, named("leaveButton"));
        WAIT_COMPARE(currentPage(), QStringLiteral("loginPage"), patience);
        QCOMPARE(OrbicasterClientManager::instance()->connectionStatus(), ConnectionStatusType::Closed);
        WAIT_COMPARE(window->width(), 600, patience);
        QObject *foot = named("statusMessageText");
        QVERIFY(foot);
        WAIT_COMPARE(foot->property("text").toString(),
                     QStringLiteral("The file \"Board export.pdf\" could not be sent: the connection to the hub ended "
                                    "before all of it had gone."),
                     patience);
        QVERIFY(qobject_cast<QQuickItem *>(foot)->isVisible());
        QVERIFY(window->grabWindow().save(QuickItems::screenshotFolder() + QStringLiteral("/file-not-sent-login.png")));
        click(window, named("statusMessageDismiss"));
        WAIT_VERIFY(!qobject_cast<QQuickItem *>(foot)->isVisible(), patience);

        OrbicasterClientManager::instance()->passwordValidation()->setPassword(QString());
        QVERIFY(hub.stop());
    }
};

ORBICASTER_TEST_MAIN(tst_WindowSession, QGuiApplication)
#include "tst_windowsession.moc"
