#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// Wall time for screens that animate by themselves. Qt Quick's animations and its Timer follow
// the scene graph's animation clock, which runs ahead of wall time when frames come faster than
// the display's rate, and keep the window rendering as fast as it can while they run. This clock
// reads wall time and changes `elapsed` only once per `interval`, so whatever is bound to it
// renders at that rate and no faster, and `finished` comes when `duration` of wall time is over.
class WallClock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)

public:
    explicit WallClock(QObject *parent = nullptr);

    [[nodiscard]] bool running() const { return m_running; }
    void setRunning(bool running);
    // Milliseconds between two changes of `elapsed`; 0 leaves it at 0 (a plain one-shot timer).
    [[nodiscard]] int interval() const { return m_interval; }
    void setInterval(int interval);
    // Milliseconds after the start at which `finished` is emitted, once; 0 for never. Ticks go
    // on after it while the clock runs.
    [[nodiscard]] int duration() const { return m_duration; }
    void setDuration(int duration);
    // Milliseconds since the clock started, as of the last tick.
    [[nodiscard]] double elapsed() const { return m_elapsed; }

Q_SIGNALS:
    void runningChanged();
    void intervalChanged();
    void durationChanged();
    void elapsedChanged();
    void finished();

private:
    void tick();
    void schedule();

    QElapsedTimer m_wall;
    QTimer m_ticks;
    QTimer m_end;
    bool m_running = false;
    bool m_finished = false;
    int m_interval = 0;
    int m_duration = 0;
    double m_elapsed = 0;
};

} // namespace orvanto
