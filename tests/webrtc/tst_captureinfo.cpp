// Capture descriptions (JSON form, keys, change signals, ownership) and the audio-routing
// answers. The lookups that complete a description run against the real capture lists of the
// test display.

#include "AudioDevices.h"
#include "CaptureInfo.h"
#include "CaptureManager.h"
#include "QtMessageCapture.h"
#include "SharedPeerConnectionFactory.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// JSON written with single quotes, to keep the tables readable.
QString json(const char *text)
{
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

}

class TestCaptureInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_messages = std::make_unique<QtMessageCapture>();
    }

    void readsJson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("written");

        // Ids no source of the test display carries, so the lookups leave them as they are.
        QTest::newRow("window") << json("{'type':'Window','name':'Notes – draft','id':'987654321'}")
                                << int(CaptureInfo::Window) << QStringLiteral("Notes – draft")
                                << QStringLiteral("987654321")
                                << json("{'id':'987654321','name':'Notes – draft','type':'Window'}");
        QTest::newRow("hardline") << json("{'id':'usb-cam-1','name':'Card','type':'Hardline'}")
                                  << int(CaptureInfo::Hardline) << "Card" << "usb-cam-1"
                                  << json("{'id':'usb-cam-1','name':'Card','type':'Hardline'}");
        QTest::newRow("other type text") << json("{'id':'77','name':'x','type':'window'}") << int(CaptureInfo::Desktop)
                                         << "x" << "77" << json("{'id':'77','name':'x','type':'Desktop'}");
        QTest::newRow("numeric type") << json("{'id':'77','name':'x','type':1}") << int(CaptureInfo::Desktop) << "x"
                                      << "77" << json("{'id':'77','name':'x','type':'Desktop'}");
        QTest::newRow("missing type") << json("{'id':'77','name':'x'}") << int(CaptureInfo::Desktop) << "x" << "77"
                                      << json("{'id':'77','name':'x','type':'Desktop'}");
        QTest::newRow("quotes in name") << "{\"id\":\"78\",\"name\":\"say \\\"hi\\\"\\n\",\"type\":\"Window\"}"
                                        << int(CaptureInfo::Window) << "say \"hi\"\n" << "78"
                                        << "{\"id\":\"78\",\"name\":\"say \\\"hi\\\"\\n\",\"type\":\"Window\"}";
    }

    void readsJson()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, written);

        CaptureInfo info(text);
        QCOMPARE(int(info.type()), type);
        QCOMPARE(info.name(), name);
        QCOMPARE(info.captureID(), id);
        QCOMPARE(info.toJson(), written);
        // Read back, the written form is the same description.
        CaptureInfo again(info.toJson());
        QCOMPARE(again.key(), info.key());
        QCOMPARE(again.name(), info.name());
    }

    void rejectsMalformedJson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("array") << json("[{'id':'1','type':'Window'}]");
        QTest::newRow("not json") << "Screen 1";
        QTest::newRow("empty") << "";
    }

    void rejectsMalformedJson()
    {
        QFETCH(QString, text);
        m_messages->clear();
        CaptureInfo info(text);
        QCOMPARE(m_messages->count(QStringLiteral("invalid json string")), 1);
        QVERIFY(info.captureID().isEmpty());
        QVERIFY(info.name().isEmpty());
        QCOMPARE(info.type(), CaptureInfo::Desktop);
        QVERIFY(info.key().isEmpty());
        QCOMPARE(info.toJson(), json("{'id':'','name':'','type':'Desktop'}"));
    }

    void keys()
    {
        const CaptureInfo windowA(QStringLiteral("42"), QStringLiteral("a"), CaptureInfo::Window);
        const CaptureInfo windowB(QStringLiteral("42"), QStringLiteral("b"), CaptureInfo::Window);
        const CaptureInfo desktop(QStringLiteral("42"), QStringLiteral("a"), CaptureInfo::Desktop);
        const CaptureInfo untitled(QString(), QStringLiteral("a"), CaptureInfo::Hardline);

        QCOMPARE(windowA.key(), windowB.key());
        QVERIFY(windowA.key() != desktop.key());
        QVERIFY(untitled.key().isEmpty());
        // The type is one character of that code, not a digit, so "4-1" and "41-" never meet.
        QCOMPARE(windowA.key(), QStringLiteral("42-") + QChar(1));
        QCOMPARE(desktop.key(), QStringLiteral("42-") + QChar(0));
        // The constructor takes its values without consulting the capture lists.
        QCOMPARE(windowB.name(), QStringLiteral("b"));
        // A type outside the known ones falls back to a screen rather than an unknown kind.
        QCOMPARE(CaptureInfo(QStringLiteral("1"), QString(), 9).type(), CaptureInfo::Desktop);
        QCOMPARE(CaptureInfo::typeName(9), QString());
    }

    void notifiesOnRealChangeOnly()
    {
        CaptureInfo info;
        QSignalSpy names(&info, &CaptureInfo::nameChanged);
        QSignalSpy ids(&info, &CaptureInfo::captureIDChanged);
        QSignalSpy types(&info, &CaptureInfo::typeChanged);

        info.setName(QStringLiteral("nothing of that name"));
        info.setName(QStringLiteral("nothing of that name"));
        QCOMPARE(names.count(), 1);
        info.setCaptureID(QStringLiteral("123456789"));
        info.setCaptureID(QStringLiteral("123456789"));
        QCOMPARE(ids.count(), 1);
        info.setType(CaptureInfo::Desktop);
        QCOMPARE(types.count(), 0);
        info.setType(CaptureInfo::Hardline);
        info.setType(CaptureInfo::Hardline);
        QCOMPARE(types.count(), 1);
        // Through the meta-object system, as QML writes it.
        QVERIFY(info.setProperty("type", int(CaptureInfo::Window)));
        QCOMPARE(info.type(), CaptureInfo::Window);
        QCOMPARE(types.count(), 2);
    }

    void sharedPointerHasOneOwner()
    {
        auto *raw = new CaptureInfo(QStringLiteral("5"), QStringLiteral("five"), CaptureInfo::Window);
        QPointer<CaptureInfo> watch(raw);
        {
            QSharedPointer<CaptureInfo> first = raw->sharedPointer();
            QSharedPointer<CaptureInfo> second = raw->sharedPointer();
            QCOMPARE(first.data(), raw);
            QCOMPARE(second.data(), raw);
            QCOMPARE(QQmlEngine::objectOwnership(raw), QQmlEngine::CppOwnership);
            first.reset();
            QVERIFY(!watch.isNull());
        }
        // The last holder deleted it.
        QVERIFY(watch.isNull());
    }

    void qmlCreatedDescriptionFindsItsScreen()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display (scripts/test.sh)");
        const QList<QSharedPointer<CaptureInfo>> screens = CaptureManager::Shared()->desktopCaptures();
        QVERIFY(!screens.isEmpty());
        const QSharedPointer<CaptureInfo> screen = screens.first();

        // As QML fills it: name first (no lookup yet), then the type, Desktop as it already
        // was, completes it.
        CaptureInfo described;
        QSignalSpy ids(&described, &CaptureInfo::captureIDChanged);
        QSignalSpy types(&described, &CaptureInfo::typeChanged);
        described.setName(screen->name());
        QVERIFY(described.captureID().isEmpty());
        described.setType(CaptureInfo::Desktop);
        QCOMPARE(described.captureID(), screen->captureID());
        QCOMPARE(described.key(), screen->key());
        QCOMPARE(ids.count(), 1);
        QCOMPARE(types.count(), 0);

        // Of another type, the name finds nothing: no window carries a screen's name.
        CaptureInfo window;
        window.setName(screen->name());
        window.setType(CaptureInfo::Window);
        QVERIFY(window.captureID().isEmpty());

        // From JSON without an id, the name finds the screen.
        CaptureInfo named(json("{'name':'%1','type':'Desktop'}").arg(screen->name()));
        QCOMPARE(named.key(), screen->key());

        // From JSON, a known id brings the current name with it.
        CaptureInfo fromJson(json("{'id':'%1','name':'old name','type':'Desktop'}").arg(screen->captureID()));
        QCOMPARE(fromJson.name(), screen->name());
    }

    void audioRouting()
    {
        AudioDevices devices;
        QSignalSpy changes(&devices, &AudioDevices::handleAudioRoutingChanged);
        QVERIFY(devices.canHandleAudioRouting());
        QVERIFY(!devices.handleAudioRouting());
        // The library's module here has no device at all: nothing to route through.
        QCOMPARE(devices.audioRoutingDeviceIndex(), 0);
        QVERIFY(AudioDevices::recordingDeviceNames().size() <= 1);
        // Asking must not make the shared factory's module: the recording device could no
        // longer be chosen for it.
        QVERIFY(!SharedPeerConnectionFactory::instance()->hasFactory());

        devices.setHandleAudioRouting(true);
        devices.setHandleAudioRouting(true);
        QVERIFY(devices.handleAudioRouting());
        QCOMPARE(changes.count(), 1);
        QVERIFY(devices.setProperty("handleAudioRouting", false));
        QVERIFY(!devices.handleAudioRouting());
        QCOMPARE(changes.count(), 2);
    }

    void registersQmlType()
    {
        registerCaptureInfoTypes();
        registerCaptureInfoTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import CaptureInfo 1.0\nCaptureInfo { name: \"from qml\"; type: CaptureInfo.Hardline }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *info = qobject_cast<CaptureInfo *>(object.get());
        QVERIFY(info);
        QCOMPARE(info->type(), CaptureInfo::Hardline);
        QCOMPARE(info->name(), QStringLiteral("from qml"));
        QVERIFY(QMetaType::type("CaptureInfo*") != QMetaType::UnknownType);
    }

private:
    std::unique_ptr<QtMessageCapture> m_messages;
};

ORBICASTER_TEST_MAIN(TestCaptureInfo, QGuiApplication)
#include "tst_captureinfo.moc"
