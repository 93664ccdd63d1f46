/*
 * Drives two timers from one running measurement of wall time: m_ticks publishes `elapsed`, and
 * m_end announces the end. The setters store their value and call schedule(), which starts or
 * stops both timers to suit, so the properties can be set in any order and also during a run.
 */
#include "presentation/bridge/wall_clock.h"

#include <algorithm>

namespace orvanto {

WallClock::WallClock(QObject *parent) : QObject(parent)
{
    m_ticks.setTimerType(Qt::PreciseTimer);
    m_end.setTimerType(Qt::PreciseTimer);
    m_end.setSingleShot(true);
    connect(&m_ticks, &QTimer::timeout, this, &WallClock::tick);
    connect(&m_end, &QTimer::timeout, this, [this] {
        // A timer may fire a little early; what was promised is `duration` of wall time.
        const qint64 left = m_duration - m_wall.elapsed();
        // With 1000 ms due and 998 measured, the single-shot timer is started again for the
        // missing 2 ms.
        if (left > 0) {
            m_end.start(int(left));
            return;
        }
        m_finished = true;
        Q_EMIT finished();
    });
}

void WallClock::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    if (running) {
        // Started before schedule(), which computes the remaining time from it. Stopping leaves
        // `elapsed` at its last value.
        m_wall.start();
        m_finished = false;
        if (m_elapsed != 0) {
            m_elapsed = 0;
            Q_EMIT elapsedChanged();
        }
    }
    schedule();
    Q_EMIT runningChanged();
}

void WallClock::setInterval(int interval)
{
    interval = std::max(0, interval);
    if (interval == m_interval)
        return;
    m_interval = interval;
    schedule();
    Q_EMIT intervalChanged();
}

void WallClock::setDuration(int duration)
{
    duration = std::max(0, duration);
    if (duration == m_duration)
        return;
    m_duration = duration;
    schedule();
    Q_EMIT durationChanged();
}

void WallClock::tick()
{
    m_elapsed = double(m_wall.nsecsElapsed()) / 1e6;
    Q_EMIT elapsedChanged();
}

void WallClock::schedule()
{
    if (m_running && m_interval > 0)
        m_ticks.start(m_interval);
    else
        m_ticks.stop();
    // A duration cut to 500 after 800 ms gives max(0, -300) = 0, so the end comes at once through
    // the event loop. m_finished keeps a later change of settings from announcing it twice.
    if (m_running && m_duration > 0 && !m_finished)
        m_end.start(int(std::max<qint64>(0, m_duration - m_wall.elapsed())));
    else
        m_end.stop();
}

} // namespace orvanto
