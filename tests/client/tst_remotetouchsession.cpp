// Remote touch and keys end to end on the test network and display: the laptop's session client
// sends touches and keys over its data channel to the hub role in another process, whose window
// holds an item that reports every touch and key event it gets. Exactly the control touches and
// the keys arrive, in order, where they belong.

#include "BrokerTest.h"
#include "DataChannelBridge.h"
#include "HubSession.h"
#include "OrbicasterClientManager.h"
#include "PasswordValidation.h"
#include "ProcessCastingHub.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

namespace {

constexpr int sessionPatience = 60000;
const QString hubPassword = QStringLiteral("pw-touch-1414");

QString hubAddress()
{
    return QString::fromLatin1(qgetenv("ORBICASTER_TEST_ADDRESS_A"));
}

QVariantMap touch(int phase, double x, double y, const QString &controlState, int type = 0)
{
    return {{QStringLiteral("request"), QStringLiteral("remoteTouchEvent")},
            {QStringLiteral("data"),
             QVariantMap {{QStringLiteral("phase"), phase},
                          {QStringLiteral("touchId"), 0},
                          {QStringLiteral("locationX"), x},
                          {QStringLiteral("locationY"), y},
                          {QStringLiteral("type"), type},
                          {QStringLiteral("controlState"), controlState},
                          {QStringLiteral("width"), 3},
                          {QStringLiteral("color"), QStringLiteral("#00ff00")}}}};
}

QVariantMap key(const QString &name, bool pressed)
{
    return {{QStringLiteral("request"), QStringLiteral("remoteKeyboardEvent")},
            {QStringLiteral("data"), QVariantMap {{QStringLiteral("key"), name}, {QStringLiteral("phase"), pressed}}}};
}

QRect rectOf(const QString &report)
{
    const QStringList f = report.split(QLatin1Char(' '));
    return QRect(f.value(0).toInt(), f.value(1).toInt(), f.value(2).toInt(), f.value(3).toInt());
}

// A key line as the hub's recorder writes it: type, code, modifiers, the text as UTF-16 hex.
QString keyLine(const char *type, int code, int modifiers, const QString &text)
{
    const QByteArray units(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(type)).arg(code).arg(modifiers).arg(QString::fromLatin1(units.toHex())).trimmed();
}

}

class TestRemoteTouchSession : public QObject
{
    Q_OBJECT

    std::shared_ptr<CapturedLog> m_log;
    OrbicasterClientManager *m_manager = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        if (hubAddress().isEmpty() || !BrokerTest::available() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test network namespace, broker and display (scripts/test.sh)");
        m_log = BrokerTest::attachLogAndConfigure();
        m_manager = OrbicasterClientManager::instance();
    }

    void cleanup()
    {
        if (m_manager) {
            m_manager->disconnectConnection();
            m_manager->passwordValidation()->setPassword(QString());
        }
        BrokerTest::settle();
    }

    void touchesAndKeysReachTheHubWindow()
    {
        ProcessCastingHub hub(hubPassword, true, hubAddress(), {QStringLiteral("--touch-recorder")});
        HubSession::open(m_manager, hub, hubPassword, sessionPatience);
        if (QTest::currentTestFailed())
            return;
        // Keys go to the focused item of the hub's window: it must have the keyboard.
        WAIT_VERIFY(!hub.reports(QStringLiteral("active")).isEmpty(), sessionPatience);
        const QRect window = rectOf(hub.reports(QStringLiteral("window")).value(0));

        // Asking for the conference information aims the hub's touch area at its screen.
        OCC::DataChannelBridge *channel = m_manager->dataChannelBridge();
        channel->sendDataChannelMessage({{QStringLiteral("request"), QStringLiteral("remoteConferenceInfo")}});
        WAIT_VERIFY(!hub.reports(QStringLiteral("area")).isEmpty(), sessionPatience);
        const QRect area = rectOf(hub.reports(QStringLiteral("area")).last());
        QCOMPARE(area, QGuiApplication::primaryScreen()->geometry());
        hub.forgetReports();

        // Pointing and drawing are for the markers; only control touches are injected.
        channel->sendDataChannelMessage(touch(0, 0.25, 0.75, QStringLiteral("point")));
        channel->sendDataChannelMessage(touch(3, 0.25, 0.75, QStringLiteral("point")));
        channel->sendDataChannelMessage(touch(0, 0.25, 0.75, QStringLiteral("control")));
        channel->sendDataChannelMessage(touch(1, 0.5, 0.5, QStringLiteral("control")));
        channel->sendDataChannelMessage(touch(3, 0.5, 0.5, QStringLiteral("control")));
        channel->sendDataChannelMessage(touch(0, 0.6, 0.6, QStringLiteral("control"), 2));
        channel->sendDataChannelMessage(touch(3, 0.6, 0.6, QStringLiteral("control"), 2));
        for (const auto &[name, pressed] : QList<QPair<QString, bool>> {{QStringLiteral("h"), true},
                                                                         {QStringLiteral("h"), false},
                                                                         {QStringLiteral("Enter"), true},
                                                                         {QStringLiteral("Shift"), true},
                                                                         {QStringLiteral("A"), true},
                                                                         {QStringLiteral("Shift"), false}})
            channel->sendDataChannelMessage(key(name, pressed));

        const auto localPoint = [&](double x, double y) {
            const QPoint global(int(area.x() + x * area.width()), int(area.y() + (1 - y) * area.height()));
            return global - window.topLeft();
        };
        const QPoint first = localPoint(0.25, 0.75);
        const QPoint second = localPoint(0.5, 0.5);
        const QStringList touches {QStringLiteral("begin 1024:pressed:%1,%2").arg(first.x()).arg(first.y()),
                                   QStringLiteral("update 1024:moved:%1,%2").arg(second.x()).arg(second.y()),
                                   QStringLiteral("end 1024:released:%1,%2").arg(second.x()).arg(second.y())};
        const int shift = int(Qt::ShiftModifier);
        const QStringList keys {keyLine("press", Qt::Key_H, 0, QStringLiteral("h")),
                                keyLine("release", Qt::Key_H, 0, QStringLiteral("h")),
                                keyLine("press", Qt::Key_Return, 0, QStringLiteral("\r")),
                                // (Qt reports a modifier's own event with the state after it.)
                                keyLine("press", Qt::Key_Shift, shift, QString()),
                                keyLine("press", Qt::Key_A, shift, QStringLiteral("A")),
                                keyLine("release", Qt::Key_Shift, 0, QString())};
        WAIT_VERIFY(hub.reports(QStringLiteral("touch")).size() >= touches.size()
                        && hub.reports(QStringLiteral("key")).size() >= keys.size(),
                    sessionPatience);
        // Nothing more comes after a while.
        QTest::qWait(1000);
        QCOMPARE(hub.reports(QStringLiteral("touch")), touches);
        QCOMPARE(hub.reports(QStringLiteral("key")), keys);
    }
};

ORBICASTER_TEST_MAIN(TestRemoteTouchSession, QGuiApplication)
#include "tst_remotetouchsession.moc"
