#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace orvanto {

// Turns the first request from outside to end the program into a Qt signal on the watcher's
// thread, so that the work in progress (an answer being received) can be stopped and stored
// first. On Linux: SIGINT (Ctrl+C), SIGTERM (kill, a system shutdown) and SIGHUP (the terminal
// or the session going away; left alone when it is ignored, as under nohup). On Windows: Ctrl+C,
// Ctrl+Break and the console window closing, the user logging off or the system shutting down.
// Any second request ends the program the usual way. One watcher at a time.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Windows ends the process as soon as the handler of a console close, log-off or shutdown
    // returns: the handler waits until this is called (or the watcher goes) before it returns.
    void workFinished();

Q_SIGNALS:
    void interrupted();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace orvanto
