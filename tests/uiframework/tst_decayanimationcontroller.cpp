// How far and how long a flicked item coasts, for release velocities and decelerations, and the
// signals the animation waits for. Expected figures were worked out by hand, in double precision.

#include "DecayAnimationController.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

class TestDecayAnimationController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coasting_data()
    {
        QTest::addColumn<QVector2D>("velocity");
        QTest::addColumn<float>("deceleration");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<float>("duration");
        QTest::addColumn<QPointF>("to");

        const QPointF origin(0, 0);
        const QPointF start(10, 20);
        QTest::newRow("at rest") << QVector2D(0, 0) << 0.998f << start << 0.0f << start;
        QTest::newRow("x only") << QVector2D(1000, 0) << 0.998f << origin << 4.94679f << QPointF(498.975, 0);
        QTest::newRow("y only, backwards") << QVector2D(0, -1000) << 0.998f << origin << 4.94679f
                                           << QPointF(0, -498.975);
        // The faster axis sets the time; both travel for it.
        QTest::newRow("both axes") << QVector2D(1000, 2000) << 0.998f << origin << 5.29302f
                                   << QPointF(498.9875, 997.9750);
        QTest::newRow("from a start point") << QVector2D(-300, 0) << 0.998f << start << 4.34541f
                                            << QPointF(10 - 149.675, 20);
        QTest::newRow("stronger braking") << QVector2D(1000, 0) << 0.99f << origin << 0.98539f << QPointF(98.995, 0);
        // Below the stop threshold of 0.05 per second the item does not move at all.
        QTest::newRow("below threshold") << QVector2D(0.01f, 0.01f) << 0.998f << start << 0.0f << start;
        QTest::newRow("at threshold") << QVector2D(0.05f, -0.05f) << 0.998f << start << 0.0f << start;
        // A factor that does not shrink the velocity would coast for ever: the item stays put.
        QTest::newRow("deceleration 1") << QVector2D(1000, 500) << 1.0f << start << 0.0f << start;
        QTest::newRow("deceleration above 1") << QVector2D(1000, 500) << 1.5f << start << 0.0f << start;
        QTest::newRow("deceleration 1, slow") << QVector2D(0.01f, 0) << 1.0f << start << 0.0f << start;
        QTest::newRow("deceleration 0") << QVector2D(1000, 500) << 0.0f << start << 0.0f << start;
        QTest::newRow("deceleration negative") << QVector2D(1000, 500) << -0.5f << start << 0.0f << start;
    }

    void coasting()
    {
        QFETCH(QVector2D, velocity);
        QFETCH(float, deceleration);
        QFETCH(QPointF, from);
        QFETCH(float, duration);
        QFETCH(QPointF, to);

        DecayAnimationController controller;
        controller.setDeceleration(deceleration);
        controller.setFromValue(from);
        controller.setVelocity(velocity);

        QVERIFY(std::isfinite(controller.duration()));
        QVERIFY2(std::fabs(controller.duration() - duration) < 1e-3f,
                 qPrintable(QStringLiteral("duration %1, expected %2").arg(controller.duration()).arg(duration)));
        const QPointF end = controller.toValue();
        QVERIFY(std::isfinite(end.x()) && std::isfinite(end.y()));
        // Single precision: 0.998 itself is off by some 1e-8, which the sum over thousands of
        // steps makes about 1e-5 of the distance.
        const auto near = [](qreal actual, qreal expected) {
            return std::fabs(actual - expected) < 0.01 + 2e-5 * std::fabs(expected);
        };
        QVERIFY2(near(end.x(), to.x()) && near(end.y(), to.y()),
                 qPrintable(QStringLiteral("to (%1, %2), expected (%3, %4)")
                                .arg(end.x())
                                .arg(end.y())
                                .arg(to.x())
                                .arg(to.y())));
    }

    // The animation writes velocity and start and then reads the results: every write that is
    // taken recomputes them at once, in any order of writes.
    void everyWriteRecomputes()
    {
        DecayAnimationController controller;
        controller.setVelocity(QVector2D(1000, 0));
        QVERIFY(std::fabs(controller.toValue().x() - 498.975) < 0.01);
        controller.setFromValue(QPointF(100, 50));
        QVERIFY(std::fabs(controller.toValue().x() - 598.975) < 0.01);
        QCOMPARE(controller.toValue().y(), 50.0);
        controller.setDeceleration(0.99f);
        QVERIFY(std::fabs(controller.toValue().x() - 198.995) < 0.01);
        QVERIFY(std::fabs(controller.duration() - 0.98539f) < 1e-3f);
        // Back to a usable factor after a bad one.
        controller.setDeceleration(1.0f);
        QCOMPARE(controller.toValue(), QPointF(100, 50));
        controller.setDeceleration(0.998f);
        QVERIFY(std::fabs(controller.toValue().x() - 598.975) < 0.01);
    }

    void changeSignals()
    {
        DecayAnimationController controller;
        QSignalSpy velocity(&controller, &DecayAnimationController::velocityChanged);
        QSignalSpy deceleration(&controller, &DecayAnimationController::decelerationChanged);
        QSignalSpy from(&controller, &DecayAnimationController::fromValueChanged);
        QSignalSpy duration(&controller, &DecayAnimationController::durationChanged);
        QSignalSpy to(&controller, &DecayAnimationController::toValueChanged);

        controller.setVelocity(QVector2D(1000, 0));
        QCOMPARE(velocity.count(), 1);
        QCOMPARE(duration.count(), 1);
        QCOMPARE(to.count(), 1);

        // The same velocity again is no write at all.
        controller.setVelocity(QVector2D(1000, 0));
        QCOMPARE(velocity.count(), 1);
        QCOMPARE(to.count(), 1);

        // The same deceleration is taken and recomputed all the same.
        controller.setDeceleration(0.998f);
        QCOMPARE(deceleration.count(), 1);
        QCOMPARE(duration.count(), 2);
        QCOMPARE(to.count(), 2);

        // A start point within the fuzzy tolerance is the same point.
        controller.setFromValue(QPointF(1e-13, 0));
        QCOMPARE(from.count(), 0);
        controller.setFromValue(QPointF(5, 0));
        QCOMPARE(from.count(), 1);
        QCOMPARE(to.count(), 3);
        controller.setFromValue(QPointF(5 + 5e-13, 0));
        QCOMPARE(from.count(), 1);
        QCOMPARE(controller.fromValue(), QPointF(5, 0));
        QCOMPARE(velocity.count(), 1);
    }
};

ORBICASTER_TEST_MAIN(TestDecayAnimationController, QCoreApplication)

#include "tst_decayanimationcontroller.moc"
