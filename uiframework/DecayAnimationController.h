#pragma once

#include <QObject>
#include <QPointF>
#include <QVector2D>

// How a flicked item coasts to a stop: from the start position and the release velocity it
// gives the length of the motion (seconds) and its end point, for a velocity that shrinks by
// the factor deceleration every millisecond until it falls below a stop threshold. It animates
// nothing itself; the framework's DecayAnimation runs its numbers. A deceleration that does not
// shrink the velocity (1 or more, or not above 0) gives no motion.
class DecayAnimationController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVector2D velocity READ velocity WRITE setVelocity NOTIFY velocityChanged)
    Q_PROPERTY(float deceleration READ deceleration WRITE setDeceleration NOTIFY decelerationChanged)
    Q_PROPERTY(float duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QPointF fromValue READ fromValue WRITE setFromValue NOTIFY fromValueChanged)
    Q_PROPERTY(QPointF toValue READ toValue NOTIFY toValueChanged)

public:
    explicit DecayAnimationController(QObject *parent = nullptr);

    // Per second, per axis.
    QVector2D velocity() const { return m_velocity; }
    void setVelocity(const QVector2D &velocity);
    // Per millisecond.
    float deceleration() const { return m_deceleration; }
    // Recomputes and signals even when the value is the same, as the animation expects.
    void setDeceleration(float deceleration);
    float duration() const { return m_duration; }
    QPointF fromValue() const { return m_fromValue; }
    void setFromValue(const QPointF &fromValue);
    QPointF toValue() const { return m_toValue; }

Q_SIGNALS:
    void velocityChanged();
    void durationChanged();
    void decelerationChanged();
    void toValueChanged();
    void fromValueChanged();

private:
    void recompute();

    QVector2D m_velocity;
    // Scales the speed below which the motion counts as stopped.
    const float m_stopFactor = 0.01f;
    float m_deceleration = 0.998f;
    float m_duration = 0.0f;
    QPointF m_fromValue;
    QPointF m_toValue;
};
