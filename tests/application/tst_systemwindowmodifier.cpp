// The window modifier as the application window's QML uses it, in a real window on the test
// display: hiding and showing act on the window; the chrome settings only keep their values.

#include "QmlRegistration.h"
#include "QmlWarningCapture.h"
#include "SystemWindowModifier.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const char windowQml[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import SystemWindowModifier 1.0

Window {
    id: root
    width: 320
    height: 200
    visible: true
    property int lastDarkMode: -1

    SystemWindowModifier {
        objectName: "modifier"
        darkMode: SystemWindowModifier.Auto
        onDarkModeChanged: root.lastDarkMode = value
    }
}
)";

}

class TestSystemWindowModifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        // For the spies on darkModeChanged; QML takes the enum as it is.
        qRegisterMetaType<SystemWindowModifier::DarkMode>();
        m_warnings = std::make_unique<QmlWarningCapture>();
    }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get());
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/window.qml")));
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_modifier = m_window->findChild<SystemWindowModifier *>(QStringLiteral("modifier"));
        QVERIFY(m_modifier);
    }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        const QStringList warnings = m_warnings->take();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void hidesAndShowsTheWindow()
    {
        QSignalSpy hiddenChanged(m_modifier, &SystemWindowModifier::hiddenChanged);
        m_modifier->setProperty("hidden", true);
        QVERIFY(!m_window->isVisible());
        QTRY_VERIFY(!m_window->isExposed());
        m_modifier->setProperty("hidden", true);
        QCOMPARE(hiddenChanged.count(), 1);
        QCOMPARE(hiddenChanged.at(0).at(0).toBool(), true);

        m_modifier->setProperty("hidden", false);
        QVERIFY(m_window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(hiddenChanged.count(), 2);
        QCOMPARE(hiddenChanged.at(1).at(0).toBool(), false);
    }

    void chromeSettingsKeepState_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("value");

        QTest::newRow("titleBarHidden") << QByteArray("titleBarHidden") << QVariant(false) << QVariant(true);
        QTest::newRow("blurred") << QByteArray("blurred") << QVariant(false) << QVariant(true);
        QTest::newRow("expandedHeaderHeight") << QByteArray("expandedHeaderHeight") << QVariant(0) << QVariant(50);
        QTest::newRow("darkMode") << QByteArray("darkMode") << QVariant(int(SystemWindowModifier::Auto))
                                  << QVariant(int(SystemWindowModifier::ForceDark));
        QTest::newRow("isDarkMode") << QByteArray("isDarkMode") << QVariant(false) << QVariant(true);
    }

    // Each change is signalled once with the new value, and the window stays shown.
    void chromeSettingsKeepState()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, initial);
        QFETCH(QVariant, value);

        const QMetaObject *type = m_modifier->metaObject();
        const QMetaProperty meta = type->property(type->indexOfProperty(property));
        QVERIFY(meta.hasNotifySignal());
        QSignalSpy changed(m_modifier, meta.notifySignal());

        QCOMPARE(m_modifier->property(property).toInt(), initial.toInt());
        QVERIFY(m_modifier->setProperty(property, value));
        QCOMPARE(m_modifier->property(property).toInt(), value.toInt());
        QVERIFY(m_modifier->setProperty(property, value));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), value.toInt());
        QVERIFY(m_modifier->setProperty(property, initial));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toInt(), initial.toInt());

        if (property == "darkMode")
            QCOMPARE(m_window->property("lastDarkMode").toInt(), initial.toInt());
        QVERIFY(m_window->isVisible());
    }

    void darkModeIsTakenBack()
    {
        QSignalSpy darkChanged(m_modifier, &SystemWindowModifier::isDarkModeChanged);
        m_modifier->setProperty("isDarkMode", true);
        QCOMPARE(darkChanged.count(), 1);

        QVERIFY(QMetaObject::invokeMethod(m_modifier, "windowDidUpdate"));
        QCOMPARE(m_modifier->isDarkMode(), false);
        QCOMPARE(darkChanged.count(), 2);
        QCOMPARE(darkChanged.at(1).at(0).toBool(), false);

        m_modifier->windowDidUpdate();
        QCOMPARE(darkChanged.count(), 2);
        QCOMPARE(m_modifier->windowIsInDarkMode(), false);
    }

private:
    std::unique_ptr<QmlWarningCapture> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    SystemWindowModifier *m_modifier = nullptr;
};

ORBICASTER_TEST_MAIN(TestSystemWindowModifier, QGuiApplication)

#include "tst_systemwindowmodifier.moc"
