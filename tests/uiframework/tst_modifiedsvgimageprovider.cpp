/*
 * Checks that a styled SVG reaches QML through an image provider addressed by the modifier's
 * current id. The first two tests call the provider directly for sizes, stale ids and its lifetime
 * with an engine. The last two load the same QML window without and with the provider registered,
 * and follow the picture from the modifier's image path to the Image status and the pixels on
 * screen. Each test makes its own modifiers and engines, while the provider is reached through one
 * shared instance().
 */
#include "ModifiedSVGImageProvider.h"
#include "QmlWarningCapture.h"
#include "SVGModifier.h"
#include "TestEnvironment.h"
#include "UiFrameworkRegistration.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// The icon's left half is class st1 (blue), its right half st10 (green).
const char *iconWindow = R"(
    import QtQuick 2.15
    import QtQuick.Window 2.15
    import QmlUiFramework 1.0
    Window {
        width: 200
        height: 100
        visible: true
        color: "black"
        property alias modifier: modifier
        property alias image: image
        SVGModifier {
            id: modifier
            source: "qrc:/svgmodifier/icon.svg"
            style: ({"st1": {"fill": "#ff0000"}})
        }
        Image {
            id: image
            anchors.fill: parent
            source: modifier.imagePath
            sourceSize: Qt.size(width, height)
        }
    }
)";

// Same order as the status values of the QML Image, so Ready is 1 and Error is 3; reordering these
// would break the comparisons with the "status" property.
enum ImageStatus { Null, Ready, Loading, Error };

// Allows each colour channel to be off by up to 8, so a red of 247 still passes for 255 and 246
// does not. Alpha is not compared.
bool near(const QColor &actual, const QColor &expected)
{
    return qAbs(actual.red() - expected.red()) <= 8 && qAbs(actual.green() - expected.green()) <= 8
        && qAbs(actual.blue() - expected.blue()) <= 8;
}

}

class TestModifiedSVGImageProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerUiFrameworkQmlTypes(); }

    void requestsByCurrentId()
    {
        ModifiedSVGImageProvider *provider = ModifiedSVGImageProvider::instance();
        auto modifier = std::make_unique<SVGModifier>();
        modifier->setSource(QUrl(QStringLiteral("qrc:/svgmodifier/icon.svg")));
        const QString first = modifier->id();
        QSize size;
        // The 200 x 100 icon keeps its proportions inside the requested square: the width limits
        // the scale to 0.5, giving 100 x 50. The size output still reports the unscaled icon.
        QCOMPARE(provider->requestPixmap(first, &size, QSize(100, 100)).size(), QSize(100, 50));
        QCOMPARE(size, QSize(200, 100));

        modifier->setStyle({{QStringLiteral("st1"), QVariantMap{{QStringLiteral("fill"), QStringLiteral("#ff0000")}}}});
        const QString second = modifier->id();
        // A new style gives the modifier a new id and retires the old one, so a picture can't be
        // fetched under an id that stands for an earlier style.
        QVERIFY(provider->requestPixmap(first, &size, QSize()).isNull());
        QCOMPARE(provider->requestPixmap(second, &size, QSize()).size(), QSize(200, 100));
        QVERIFY(provider->requestPixmap(QStringLiteral("00000000-0000-0000-0000-000000000000"), &size, QSize()).isNull());

        modifier.reset();
        // This id worked just before the reset, so the null result comes from the modifier's
        // destruction.
        QVERIFY(provider->requestPixmap(second, &size, QSize()).isNull());
    }

    // The engine owns the provider; once it is gone the next use makes a new one, and modifiers
    // that outlived it still come and go safely.
    void providerLivesWithItsEngine()
    {
        auto survivor = std::make_unique<SVGModifier>();
        QPointer<ModifiedSVGImageProvider> provider;
        {
            QQmlEngine engine;
            registerModifiedSVGImageProvider(&engine);
            // Registering twice on one engine must leave the shared instance installed, as the
            // lookup below checks.
            registerModifiedSVGImageProvider(&engine);
            // QPointer clears itself when the object is destroyed, which makes the check after the
            // engine's scope possible.
            provider = ModifiedSVGImageProvider::instance();
            QCOMPARE(engine.imageProvider(QStringLiteral("modifiedSVG")), static_cast<QQmlImageProviderBase *>(provider.data()));
        }
        QVERIFY(provider.isNull());
        QVERIFY(ModifiedSVGImageProvider::instance());
        // The survivor was made before the first provider went, so its picture has to be found
        // through the replacement.
        survivor->setSource(QUrl(QStringLiteral("qrc:/svgmodifier/icon.svg")));
        QSize size;
        QVERIFY(!ModifiedSVGImageProvider::instance()->requestPixmap(survivor->id(), &size, QSize()).isNull());
        survivor.reset();
    }

    void noPictureBeforeTheProviderIsInstalled()
    {
        QmlWarningCapture warnings;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(iconWindow, QUrl(QStringLiteral("qrc:/before.qml")));
        // Must come before create(), which can already trigger the warning. The test also fails if
        // the message never arrives. Case is ignored because the provider is registered in mixed
        // case while the URL carries it in lower case.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Invalid image provider: image://modifiedsvg/"),
                                                              QRegularExpression::CaseInsensitiveOption));
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *image = window->property("image").value<QObject *>();
        QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), int(Error), 20000);
        QVERIFY(image->property("source").toUrl().toString().startsWith(QStringLiteral("image://modifiedsvg/")));
        QCOMPARE(warnings.lines().size(), 1);
    }

    void restyledIconOnScreen()
    {
        QmlWarningCapture warnings;
        QQmlEngine engine;
        registerModifiedSVGImageProvider(&engine);
        QQmlComponent component(&engine);
        component.setData(iconWindow, QUrl(QStringLiteral("qrc:/after.qml")));
        // Declared after the engine and component so that it is destroyed before them.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        auto *image = window->property("image").value<QObject *>();
        QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), int(Ready), 20000);

        // st1 takes the new fill; st10, whose name begins with st1, keeps its own.
        QTRY_VERIFY_WITH_TIMEOUT(near(window->grabWindow().pixelColor(50, 50), Qt::red), 20000);
        QImage shot = window->grabWindow();
        QVERIFY2(near(shot.pixelColor(150, 50), Qt::green), qPrintable(shot.pixelColor(150, 50).name()));

        auto *modifier = window->property("modifier").value<QObject *>();
        const QUrl before = image->property("source").toUrl();
        modifier->setProperty("style", QVariantMap{{QStringLiteral("st1"), QVariantMap{{QStringLiteral("fill"), QStringLiteral("#ffffff")}}}});
        // Image reloads only when its source changes, so a restyle has to show up as a different
        // URL, and at once, through the binding.
        QVERIFY(image->property("source").toUrl() != before);
        QTRY_VERIFY_WITH_TIMEOUT(near(window->grabWindow().pixelColor(50, 50), Qt::white), 20000);
        shot = window->grabWindow();
        QVERIFY2(near(shot.pixelColor(150, 50), Qt::green), qPrintable(shot.pixelColor(150, 50).name()));
        QCOMPARE(image->property("status").toInt(), int(Ready));

        QVERIFY2(warnings.lines().isEmpty(), qPrintable(warnings.lines().join(QLatin1Char('\n'))));
    }
};

ORBICASTER_TEST_MAIN(TestModifiedSVGImageProvider, QGuiApplication)
#include "tst_modifiedsvgimageprovider.moc"
