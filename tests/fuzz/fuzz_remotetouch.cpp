// Remote touches and keys from laptops: every field of a request comes from outside. The input is
// a little script of steps (touches and keys of four clients, the hub granting and taking back the
// control right, clients leaving, the shared area and the window changing), played into a remote
// touch manager whose window holds an item that records what reaches it. Beyond not crashing:
// nothing reaches the window for a client without the control right; the ids in an event are
// distinct and each lies in the block of a client; and a step presses, moves or lifts only the
// fingers of its own client.

#include "FuzzEnvironment.h"
#include "FuzzInput.h"
#include "RemoteTouchManager.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

class Recorder : public QQuickItem
{
public:
    Recorder() { setAcceptTouchEvents(true); }
    QList<QList<QTouchEvent::TouchPoint>> touches;
    int keys = 0;

protected:
    void touchEvent(QTouchEvent *event) override
    {
        touches.append(event->touchPoints());
        event->accept();
    }
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    void keyReleaseEvent(QKeyEvent *) override { ++keys; }
};

const QStringList clients {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a-conference"),
                           QStringLiteral("c")};

QString ownerOf(QString identifier)
{
    return identifier.remove(QStringLiteral("-conference"));
}

QVariantMap parsedObject(const QByteArray &piece)
{
    return FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(piece).object().toVariantMap(); });
}

}

// Qt Quick makes a record of each touch device it delivers events of and keeps it for the rest of
// the process (so the manager sends through one device); at exit Qt drops its table of these
// records without deleting them, and the leak check at exit would report that one record. Only
// what this Qt function allocates is let off; any other leak still fails the run.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QQuickPointerDevice::touchDevice\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each touch event is delivered at once, so every step is checked on what it sent.
    qputenv("QML_NO_TOUCH_COMPRESSION", "1");
    FuzzEnvironment::setUp<QGuiApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    QQuickWindow window;
    window.resize(800, 600);
    Recorder recorder;
    recorder.setParentItem(window.contentItem());
    recorder.setSize(QSizeF(800, 600));
    recorder.setFocus(true);
    RemoteTouchManager manager;
    manager.setScreenSharingRect(QRect(0, 0, 800, 600));
    manager.setTargetTouchWindow(&window);
    // "c" is never given the right.
    QSet<QString> rights;

    for (int step = 0; step < 64 && !input.atEnd(); ++step) {
        const int op = input.byte() % 8;
        const QString client = clients.at(input.byte() % clients.size());
        const QStringList blocksBefore = manager.touchClients();
        const int touchesBefore = recorder.touches.size();
        const int keysBefore = recorder.keys;
        bool sentByClient = true;
        const QString mover = ownerOf(client);
        switch (op) {
        case 0: {
            static const QStringList states {QStringLiteral("control"), QStringLiteral("point"), QStringLiteral("view")};
            const QVariantMap touch {{QStringLiteral("phase"), input.byte() % 6},
                                     {QStringLiteral("touchId"), int(int8_t(input.byte()))},
                                     {QStringLiteral("locationX"), input.byte() / 200.0 - 0.1},
                                     {QStringLiteral("locationY"), input.byte() / 200.0 - 0.1},
                                     {QStringLiteral("type"), input.byte() % 4},
                                     {QStringLiteral("controlState"), states.at(input.byte() % states.size())}};
            manager.handleRemoteTouchEvent({{QStringLiteral("data"), touch}}, client, QStringLiteral("someone"));
            break;
        }
        case 1:
            manager.handleRemoteTouchEvent(parsedObject(input.until('\n')), client, QString());
            break;
        case 2: {
            const bool pressed = input.byte() & 1;
            const QVariantMap key {{QStringLiteral("key"), QString::fromUtf8(input.until('\n'))},
                                   {QStringLiteral("phase"), pressed}};
            manager.handleRemoteKeyboardEvent({{QStringLiteral("data"), key}}, client);
            break;
        }
        case 3:
            manager.handleRemoteKeyboardEvent(parsedObject(input.until('\n')), client);
            break;
        case 4: {
            sentByClient = false;
            const bool granted = (input.byte() & 1) && mover != QLatin1String("c");
            manager.setControlRight(client, granted);
            if (granted)
                rights.insert(mover);
            else
                rights.remove(mover);
            break;
        }
        case 5:
            sentByClient = false;
            manager.releaseClient(mover);
            rights.remove(mover);
            break;
        case 6:
            sentByClient = false;
            manager.setScreenSharingRect(QRect(int16_t(input.number(2)), int16_t(input.number(2)),
                                               int16_t(input.number(2)), int16_t(input.number(2))));
            break;
        default:
            sentByClient = false;
            manager.setTargetTouchWindow(input.byte() & 1 ? &window : nullptr);
            break;
        }
        QCoreApplication::sendPostedEvents(&window);

        FUZZ_EXPECT(manager.hasControlRight(client) == rights.contains(mover));
        if (sentByClient && !rights.contains(mover)) {
            FUZZ_EXPECT(recorder.touches.size() == touchesBefore);
            FUZZ_EXPECT(recorder.keys == keysBefore);
        }
        // A block is held by the client that had it before the step or took it in the step.
        const QStringList blocksAfter = manager.touchClients();
        const auto holder = [&](int id) {
            if (id < RemoteTouchManager::firstTouchId)
                return QString();
            const int block = (id - RemoteTouchManager::firstTouchId) / RemoteTouchManager::idsPerClient;
            const QString after = blocksAfter.value(block);
            return after.isEmpty() ? blocksBefore.value(block) : after;
        };
        for (int i = touchesBefore; i < recorder.touches.size(); ++i) {
            QSet<int> ids;
            for (const QTouchEvent::TouchPoint &point : recorder.touches.at(i)) {
                FUZZ_EXPECT(!ids.contains(point.id()));
                ids.insert(point.id());
                FUZZ_EXPECT(!holder(point.id()).isEmpty());
                if (point.state() != Qt::TouchPointStationary)
                    FUZZ_EXPECT(ownerOf(holder(point.id())) == mover);
            }
        }
    }
    return 0;
}
