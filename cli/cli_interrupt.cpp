#include "cli_interrupt.h"

#include <QSocketNotifier>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

namespace orvanto::cli {

#ifndef _WIN32
namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onInterrupt(int)
{
    // Only async-signal-safe calls here: one byte into the pipe, then the default action again.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    std::signal(SIGINT, SIG_DFL);
}

} // namespace
#endif

InterruptWatcher::InterruptWatcher(QObject *parent) : QObject(parent)
{
#ifndef _WIN32
    if (::pipe(g_pipe) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_pipe[0], &byte, 1);
        m_notifier->setEnabled(false);
        Q_EMIT interrupted();
    });
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
#endif
}

InterruptWatcher::~InterruptWatcher()
{
#ifndef _WIN32
    std::signal(SIGINT, SIG_DFL);
    m_notifier.reset();
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
#endif
}

} // namespace orvanto::cli
