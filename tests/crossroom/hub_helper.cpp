// A hub in a process of its own for tests whose client must not share the hub's process: it
// starts the hub role whatever its application name, takes the test broker from the environment
// of scripts/test.sh, prints "ready <key>" once both endpoints are up, and ends when its standard
// input closes.
//
//   orbicaster_hub_helper [--password TEXT] [--maximum-users N] [--gateway ADDRESS]
//
// With a gateway the hub holds its conference there, for the canvas views of its clients.
//
// Lines on standard input drive the hub for tests that play the hub's user:
//   password TEXT              the hub's password from now on
//   peer CLIENT JSON           a data-channel request to a client
//   end CLIENT REASON          ends that client's session with a reason
// and it reports on standard output, a line each:
//   identifier ID              the hub's own identifier (after "ready")
//   request CLIENT JSON        a data-channel request a client sent
//   video CLIENT FRAMES W H L  frames decoded so far of the client's cast, the largest size, and
//                              the mean brightness (0-255) of the last frame's lower-left quarter
//   novideo CLIENT             the client's cast has gone
//   conference VIEWERS SHOWN   the conference's viewers and whether it shows its screen (1 or
//                              0), at every change of the room's participants

#include "ApplicationSettingsManager.h"
#include "BrokerTest.h"
#include "OrbicasterServerManager.h"
#include "RabbitConnection.h"
#include "TLWebSocketServer.h"
#include "TLAbstractJanusManager.h"
#include "TLJanusVideoConferenceManager.h"
#include "TLMediaStream.h"
#include "TLPeerConnection.h"
#include "TLVideoSinkInterface.h"
#include "TLWebRTCManager.h"
#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void report(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Counts the decoded frames of one client's cast.
class CastWatcher : public TLVideoSinkInterface
{
public:
    void onFrame(QSharedPointer<TLI420Frame> frame) override
    {
        ++frames;
        // A coarse mean is enough to tell a changing picture from a still one.
        qint64 sum = 0;
        int samples = 0;
        for (int y = frame->height / 2; y < frame->height; y += 4) {
            for (int x = 0; x < frame->width / 2; x += 4) {
                sum += frame->dataY[y * frame->strideY + x];
                ++samples;
            }
        }
        QMutexLocker locker(&lock);
        luma = samples > 0 ? int(sum / samples) : 0;
        if (frame->width * frame->height > largest.width() * largest.height())
            largest = QSize(frame->width, frame->height);
    }

    std::atomic_int frames {0};
    QMutex lock;
    QSize largest;
    int luma = 0;
};

}

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    TestEnvironment::setApplicationIdentity();
    QGuiApplication app(argc, argv);

    BrokerTest::configure();
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--password"))
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("orbicasterPassword"), arguments.at(i + 1));
        else if (arguments.at(i) == QLatin1String("--gateway"))
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("orbicasterKVBAddress"), arguments.at(i + 1));
        else if (arguments.at(i) == QLatin1String("--maximum-users"))
            ApplicationSettingsManager::instance()->setValue(QStringLiteral("maximumOrbicasterUsers"),
                                                             arguments.at(i + 1).toInt());
    }

    OrbicasterServerManager *hub = OrbicasterServerManager::shared();
    hub->start();
    if (auto *conference = qobject_cast<TLJanusVideoConferenceManager *>(hub->conferenceManager().data())) {
        // Queued: the conference starts or stops showing its screen after it announced the change.
        QObject::connect(
            conference, &TLJanusVideoConferenceManager::didUpdateParticipantsSignal, &app,
            [conference] {
                report(QStringLiteral("conference %1 %2")
                           .arg(conference->viewerCount())
                           .arg(conference->manager()->publishedDevices().isEmpty() ? 0 : 1));
            },
            Qt::QueuedConnection);
    }

    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        if (hub->webSocketServer()->isListening() && hub->networkConnection()->isReady()) {
            ready.stop();
            std::printf("ready %s\n", qPrintable(hub->orbicasterKey()));
            std::fflush(stdout);
        }
    });
    ready.start(50);

    bool identified = false;
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        if (!ready.isActive() && !identified) {
            identified = true;
            report(QStringLiteral("identifier ") + hub->networkConnection()->identifier());
        }
    });

    // The casts, one per client, and what was last reported of them.
    QMap<QString, QSharedPointer<TLMediaStream>> casts;
    QMap<QString, std::shared_ptr<CastWatcher>> watchers;
    TLWebRTCManager *rtc = hub->webRTCManager().data();
    QObject::connect(rtc, &TLWebRTCManager::streamAddWithClientIdentifier, &app,
                     [&](QSharedPointer<TLMediaStream> stream, QString client) {
                         if (casts.contains(client))
                             casts.value(client)->removeVideoSink(watchers.value(client).get());
                         watchers.insert(client, std::make_shared<CastWatcher>());
                         casts.insert(client, stream);
                         stream->addVideoSink(watchers.value(client).get());
                     });
    QObject::connect(rtc, &TLWebRTCManager::streamRemoveWithClientIdentifier, &app,
                     [&](QSharedPointer<TLMediaStream> stream, QString client) {
                         if (casts.value(client) != stream)
                             return;
                         stream->removeVideoSink(watchers.value(client).get());
                         casts.remove(client);
                         watchers.remove(client);
                         report(QStringLiteral("novideo ") + client);
                     });
    QTimer video;
    QObject::connect(&video, &QTimer::timeout, &app, [&] {
        for (auto it = watchers.cbegin(); it != watchers.cend(); ++it) {
            QMutexLocker locker(&it.value()->lock);
            report(QStringLiteral("video %1 %2 %3 %4 %5")
                       .arg(it.key())
                       .arg(it.value()->frames.load())
                       .arg(it.value()->largest.width())
                       .arg(it.value()->largest.height())
                       .arg(it.value()->luma));
        }
    });
    video.start(200);
    QObject::connect(rtc, &TLWebRTCManager::dataChannelBufferWithClientIdenfitier, &app,
                     [](QByteArray buffer, QString client) {
                         const QJsonDocument json = QJsonDocument::fromJson(buffer);
                         if (json.isObject())
                             report(QStringLiteral("request %1 %2").arg(client, QString::fromUtf8(json.toJson(QJsonDocument::Compact))));
                     });

    QByteArray pending;
    const auto command = [&](const QString &line) {
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        if (verb == QLatin1String("password")) {
            hub->setOrbicasterPassword(line.section(QLatin1Char(' '), 1));
        } else if (verb == QLatin1String("peer")) {
            const QString client = line.section(QLatin1Char(' '), 1, 1);
            const QByteArray message = line.section(QLatin1Char(' '), 2).toUtf8();
            if (const QSharedPointer<TLPeerConnection> pc = rtc->peerConnection(client, true, false))
                pc->sendData(QJsonDocument::fromJson(message).toJson(QJsonDocument::Indented), QString());
        } else if (verb == QLatin1String("end")) {
            hub->sendRequest(QStringLiteral("sessionEnded"), line.section(QLatin1Char(' '), 1, 1),
                             {{QStringLiteral("reason"), line.section(QLatin1Char(' '), 2)}});
        }
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(got));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            command(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    const int status = app.exec();
    for (auto it = casts.cbegin(); it != casts.cend(); ++it)
        it.value()->removeVideoSink(watchers.value(it.key()).get());
    casts.clear();
    delete hub;
    return status;
}
