#include "core/utils/stop_signals.h"

#include <QSocketNotifier>

#ifdef _WIN32
#include <QMetaObject>

#include <condition_variable>
#include <mutex>
#include <windows.h>
#else
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orvanto {

#ifdef _WIN32
namespace {

// The console calls its control handlers on a thread of its own: the handler only queues the
// signal for the watcher's thread. The lock keeps the watcher from going away in between.
std::mutex g_lock;
std::condition_variable g_released;
StopSignals *g_watcher = nullptr;
bool g_interrupted = false;
bool g_finished = false;

BOOL WINAPI onConsoleControl(DWORD event)
{
    const bool ending = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT
            || event == CTRL_SHUTDOWN_EVENT;
    if (!ending && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    std::unique_lock lock(g_lock);
    if (!g_watcher)
        return FALSE;
    if (!g_interrupted) {
        g_interrupted = true;
        QMetaObject::invokeMethod(g_watcher, &StopSignals::interrupted, Qt::QueuedConnection);
    } else if (!ending) {
        return FALSE; // a second Ctrl+C ends the program the usual way
    }
    // The system ends the process once this returns (or after its own few seconds): not before
    // the answers are stored.
    if (ending)
        g_released.wait(lock, [] { return g_finished || !g_watcher; });
    return TRUE;
}

} // namespace
#else
namespace {

constexpr std::array kSignals = {SIGINT, SIGTERM, SIGHUP};
int g_pipe[2] = {-1, -1};
std::array<struct sigaction, kSignals.size()> g_previous{};
std::array<bool, kSignals.size()> g_installed{};

extern "C" void onStopSignal(int)
{
    // Only async-signal-safe calls here: one byte into the pipe, then the default actions again.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (g_installed[i])
            ::sigaction(kSignals[i], &fallback, nullptr);
    }
    errno = savedErrno;
}

bool openPipe()
{
    if (::pipe(g_pipe) != 0)
        return false;
    for (const int fd : g_pipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // A handler never blocks, even with a byte already waiting.
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    return true;
}

} // namespace
#endif

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
#ifdef _WIN32
    {
        const std::lock_guard lock(g_lock);
        g_watcher = this;
        g_interrupted = false;
        g_finished = false;
    }
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    if (!openPipe())
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_pipe[0], &byte, 1);
        m_notifier->setEnabled(false);
        Q_EMIT interrupted();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        g_installed[i] = false;
        if (::sigaction(kSignals[i], nullptr, &g_previous[i]) != 0)
            continue;
        // nohup's wish: a hang-up is not a reason to stop.
        if (kSignals[i] == SIGHUP && g_previous[i].sa_handler == SIG_IGN)
            continue;
        g_installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
#endif
}

StopSignals::~StopSignals()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    {
        const std::lock_guard lock(g_lock);
        g_watcher = nullptr;
    }
    g_released.notify_all();
#else
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (g_installed[i])
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
    m_notifier.reset();
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
#endif
}

void StopSignals::workFinished()
{
#ifdef _WIN32
    {
        const std::lock_guard lock(g_lock);
        g_finished = true;
    }
    g_released.notify_all();
#endif
}

} // namespace orvanto
