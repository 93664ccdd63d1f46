#include "cli_interrupt.h"

#include <QSocketNotifier>

#ifdef _WIN32
#include <QMetaObject>

#include <mutex>
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace orvanto::cli {

#ifdef _WIN32
namespace {

// The console calls its control handlers on a thread of its own: the handler only queues the
// signal for the watcher's thread. The lock keeps the watcher from going away in between.
std::mutex g_lock;
InterruptWatcher *g_watcher = nullptr;
bool g_interrupted = false;

BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    const std::lock_guard lock(g_lock);
    // A second Ctrl+C (or none to watch for) ends the program the usual way.
    if (!g_watcher || g_interrupted)
        return FALSE;
    g_interrupted = true;
    QMetaObject::invokeMethod(g_watcher, &InterruptWatcher::interrupted, Qt::QueuedConnection);
    return TRUE;
}

} // namespace
#else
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
#ifdef _WIN32
    {
        const std::lock_guard lock(g_lock);
        g_watcher = this;
        g_interrupted = false;
    }
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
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
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    const std::lock_guard lock(g_lock);
    g_watcher = nullptr;
#else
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
