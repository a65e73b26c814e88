// The floor of the start-up bench: the smallest QML program that shows a window, built with the
// same compiler and flags as the product.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick 2.12\n"
                                      "import QtQuick.Window 2.12\n"
                                      "Window {\n"
                                      "    visible: true\n"
                                      "    width: 640\n"
                                      "    height: 480\n"
                                      "    title: \"Minimal\"\n"
                                      "    Rectangle { anchors.fill: parent; color: \"steelblue\" }\n"
                                      "}\n"),
                    QUrl(QStringLiteral("minimal.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
