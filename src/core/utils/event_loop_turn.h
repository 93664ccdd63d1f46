#pragma once

#include <QTimer>

#include <coroutine>

namespace orvanto {

// co_await EventLoopTurn{} lets the events already queued run before the coroutine goes on.
// QCoro's timer awaitables live in its compiled library, which the Windows build does not have.
struct EventLoopTurn
{
    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept { }
};

} // namespace orvanto
