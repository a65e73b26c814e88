// The registry of feeds: announcements of additions, removals and updates, lookups, and that a
// device whose stream or object is gone is never handed out.

#include "DeviceHandler.h"
#include "SyntheticVideoSource.h"
#include "TLMediaStreamPrivate.h"
#include "TestEnvironment.h"
#include "WebRTCDeviceObject.h"
#include "WebRTCFrameProvider.h"

#include <QCoreApplication>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QtTest>

class tst_DeviceHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addRemoveAndUpdateAreAnnounced()
    {
        DeviceHandler registry;
        QSignalSpy added(&registry, &DeviceHandler::onAddDeviceObject);
        QSignalSpy removed(&registry, &DeviceHandler::onRemoveDeviceObject);
        QSignalSpy updated(&registry, &DeviceHandler::onUpdateDeviceObject);
        DeviceObject first;
        first.name = QStringLiteral("peer");
        DeviceObject second;
        // Both objects share a name on purpose: lookup by name has to pick the earlier entry.
        second.name = QStringLiteral("peer");

        registry.addDeviceObject(&first);
        registry.addDeviceObject(&first);
        registry.addDeviceObject(&second);
        // The registry keeps duplicates: three additions of two objects give three signals and
        // three entries.
        QCOMPARE(added.count(), 3);
        QCOMPARE(registry.deviceObjects(), (QVector<DeviceObject *>{&first, &first, &second}));
        QCOMPARE(registry.deviceObjectForIdentifier(QStringLiteral("peer")), &first);
        QCOMPARE(registry.deviceObjectForIdentifier(QStringLiteral("nobody")), nullptr);

        // One call takes out both entries of first but is announced once. The name then leads to
        // second, which was hidden behind it.
        registry.removeDeviceObject(&first);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).value<DeviceObject *>(), &first);
        QCOMPARE(registry.deviceObjects(), QVector<DeviceObject *>{&second});
        QCOMPARE(registry.deviceObjectForIdentifier(QStringLiteral("peer")), &second);

        // Unknown objects are still announced, so listeners drop what they hold under them.
        DeviceObject stranger;
        registry.removeDeviceObject(&stranger);
        registry.updateDeviceObject(&stranger);
        // The two removals counted are first and stranger. Updating an unregistered object does
        // not add it, so the list still holds second alone.
        QCOMPARE(removed.count(), 2);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(registry.deviceObjects(), QVector<DeviceObject *>{&second});

        QSignalSpy messages(&registry, &DeviceHandler::sendPeerMessage);
        registry.handlePeerMessage({{QStringLiteral("request"), QStringLiteral("mute")}}, QStringLiteral("peer"));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(1).toString(), QStringLiteral("peer"));
    }

    // Listeners react by calling back into the registry: nothing may be locked while they run.
    void listenersMayCallBackIn()
    {
        DeviceHandler registry;
        DeviceObject device;
        device.name = QStringLiteral("cam");
        QVector<int> seen;
        // The size check ends the recursion. The first add sees 1 entry and adds the device again
        // from inside the slot; the nested slot sees 2 and stops; the removal takes out both
        // entries, so its slot sees 0.
        connect(&registry, &DeviceHandler::onAddDeviceObject, this, [&] {
            seen.append(registry.deviceObjects().size());
            if (seen.size() == 1)
                registry.addDeviceObject(&device);
        });
        connect(&registry, &DeviceHandler::onRemoveDeviceObject, this, [&](DeviceObject *removed) {
            seen.append(registry.deviceObjects().size());
            // The entry has to be gone before the signal goes out, otherwise a listener could
            // still look up the device being removed.
            QCOMPARE(registry.deviceObjectForIdentifier(removed->name), nullptr);
        });
        registry.addDeviceObject(&device);
        registry.removeDeviceObject(&device);
        QCOMPARE(seen, (QVector<int>{1, 2, 0}));
    }

    void goneDevicesAreNeverHandedOut()
    {
        DeviceHandler registry;
        auto source = rtc::make_ref_counted<SyntheticVideoSource>(64, 48, 30);
        QSharedPointer<TLMediaStreamPrivate> stream = SyntheticVideoSource::createStream(source, QStringLiteral("s"));
        QVERIFY(stream);

        WebRTCDeviceObject streamed;
        streamed.name = QStringLiteral("remote");
        // The device must not keep the stream alive: the local variable stays its owner, and
        // resetting it below has to end the stream.
        streamed.setStream(stream);
        // On the heap, so that it can be deleted in mid-test while still registered. It has the
        // same name as streamed, so that lookup has a second candidate.
        auto *deleted = new DeviceObject;
        deleted->name = QStringLiteral("remote");
        DeviceObject kept;
        kept.name = QStringLiteral("kept");
        registry.addDeviceObject(&streamed);
        registry.addDeviceObject(deleted);
        registry.addDeviceObject(&kept);
        QCOMPARE(registry.deviceObjectForIdentifier(QStringLiteral("remote")), &streamed);

        // The peer connection lets its stream go: the device no longer holds it either.
        stream.reset();
        QVERIFY(streamed.stream().isNull());
        QVERIFY(!streamed.isAvailable());
        // streamed is still registered, but the lookup passes over it to the next entry of the
        // same name.
        QCOMPARE(registry.deviceObjectForIdentifier(QStringLiteral("remote")), deleted);

        // There is no removeDeviceObject() call first: the registry has to notice the deletion by
        // itself, or it would hand out a dangling pointer.
        delete deleted;
        QCOMPARE(registry.deviceObjectForIdentifier(QStringLiteral("remote")), nullptr);
        // The list is filtered like the lookup: streamed is a living object, yet it is left out
        // because its stream is gone. kept never had a stream and stays.
        QCOMPARE(registry.deviceObjects(), QVector<DeviceObject *>{&kept});
    }

    void frameProvidersOfDevices()
    {
        DeviceObject plain;
        QVERIFY(!plain.createFrameProvider());

        WebRTCDeviceObject withoutStream;
        // A device that never got a stream counts as available, unlike one whose stream has gone;
        // its provider is simply made without a stream.
        QVERIFY(withoutStream.isAvailable());
        QScopedPointer<DeviceFrameProvider> idle(withoutStream.createFrameProvider());
        auto *idleProvider = qobject_cast<WebRTCFrameProvider *>(idle.data());
        QVERIFY(idleProvider);
        QVERIFY(!idleProvider->stream());

        auto source = rtc::make_ref_counted<SyntheticVideoSource>(64, 48, 30);
        QSharedPointer<TLMediaStreamPrivate> stream = SyntheticVideoSource::createStream(source, QStringLiteral("s"));
        WebRTCDeviceObject device;
        device.setStream(stream);
        QScopedPointer<DeviceFrameProvider> provider(device.createFrameProvider());
        auto *webrtcProvider = qobject_cast<WebRTCFrameProvider *>(provider.data());
        QVERIFY(webrtcProvider);
        QCOMPARE(webrtcProvider->stream(), stream.staticCast<TLMediaStream>());
        QCOMPARE(stream->videoSinkCount(), 1);
        // Deleting the provider has to unhook its sink from the stream, which outlives it.
        // webrtcProvider dangles from here on.
        provider.reset();
        QCOMPARE(stream->videoSinkCount(), 0);
    }

    void sharedRegistryIsOne()
    {
        QVERIFY(DeviceHandler::Shared());
        QCOMPARE(DeviceHandler::Shared(), DeviceHandler::Shared());
    }
};

ORBICASTER_TEST_MAIN(tst_DeviceHandler, QCoreApplication)
#include "tst_devicehandler.moc"
