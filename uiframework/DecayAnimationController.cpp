#include "DecayAnimationController.h"

#include "ApplicationLogging.h"

#include <algorithm>
#include <cmath>

DecayAnimationController::DecayAnimationController(QObject *parent)
    : QObject(parent)
{
}

void DecayAnimationController::setVelocity(const QVector2D &velocity)
{
    if (velocity.x() == m_velocity.x() && velocity.y() == m_velocity.y())
        return;
    m_velocity = velocity;
    recompute();
    Q_EMIT velocityChanged();
}

void DecayAnimationController::setDeceleration(float deceleration)
{
    m_deceleration = deceleration;
    if (!(deceleration > 0.0f && deceleration < 1.0f))
        OCLOG_WARN("DecayAnimationController: deceleration {} does not slow the motion down; "
                   "the item stops where it is",
                   deceleration);
    recompute();
    Q_EMIT decelerationChanged();
}

void DecayAnimationController::setFromValue(const QPointF &fromValue)
{
    if (fromValue == m_fromValue)
        return;
    m_fromValue = fromValue;
    recompute();
    Q_EMIT fromValueChanged();
}

void DecayAnimationController::recompute()
{
    const float from[2] = {float(m_fromValue.x()), float(m_fromValue.y())};
    float to[2] = {from[0], from[1]};
    float duration = 0.0f;

    // Only a factor strictly between 0 and 1 shrinks the velocity: at 1 the series below has no
    // end (and its sum would divide by zero), above it the motion would grow.
    if (m_deceleration > 0.0f && m_deceleration < 1.0f) {
        // The per-millisecond speed at which the motion counts as stopped.
        const float threshold = 5.0f * m_stopFactor / 1000.0f;
        const float logDeceleration = 1000.0f * std::log(m_deceleration);
        for (int axis = 0; axis < 2; ++axis) {
            const float speed = std::fabs(m_velocity[axis] / 1000.0f);
            // Slower than the threshold (or at rest) needs no time to stop; this also keeps a
            // zero speed out of the division.
            if (speed > threshold)
                duration = std::max(duration, std::log(threshold / speed) / logDeceleration);
        }
        if (std::isnan(duration) || duration < 0.0f)
            duration = 0.0f;

        const float steps = 1000.0f * duration;
        // The sum of the per-millisecond factors over the motion's steps.
        const float distanceFactor =
            (1.0f - std::pow(m_deceleration, steps)) * m_deceleration / (1.0f - m_deceleration);
        for (int axis = 0; axis < 2; ++axis)
            to[axis] = m_velocity[axis] / 1000.0f * distanceFactor + from[axis];
    }

    m_duration = duration;
    Q_EMIT durationChanged();
    m_toValue = QPointF(to[0], to[1]);
    Q_EMIT toValueChanged();
}
