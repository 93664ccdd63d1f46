#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace orvanto::cli {

// Turns the first Ctrl+C into a Qt signal, so a streaming answer can be stopped cleanly; a second
// Ctrl+C ends the program the usual way.
class InterruptWatcher : public QObject
{
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

Q_SIGNALS:
    void interrupted();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace orvanto::cli
