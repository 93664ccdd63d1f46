#pragma once

#include <QNetworkReply>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace orvanto {

// Lets a coroutine wait for a QNetworkReply to have bytes to read or to finish.
//
// The waiting coroutine is resumed from a posted event, never from inside the reply's own signal,
// so the coroutine may finish and delete the reply and this watcher when it wakes. Destroying the
// watcher while a coroutine waits on it is safe too: the coroutine is then simply never resumed.
// The watcher owns the reply: it aborts an unfinished reply and deletes it (later) on destruction.
class ReplyWatcher
{
public:
    explicit ReplyWatcher(QNetworkReply *reply);
    ~ReplyWatcher();
    ReplyWatcher(const ReplyWatcher &) = delete;
    ReplyWatcher &operator=(const ReplyWatcher &) = delete;

    [[nodiscard]] QNetworkReply *reply() const { return m_reply.data(); }
    // Bytes to read, finished, or gone (its manager was destroyed).
    [[nodiscard]] bool hasActivity() const;
    [[nodiscard]] bool isDone() const;

    void abort();

    struct Awaiter
    {
        enum class Until { Activity, Done, NextTurn };
        ReplyWatcher *watcher;
        Until until;
        [[nodiscard]] bool await_ready() const;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const { }
    };
    // Resumes when there is activity (at once if there is some already).
    [[nodiscard]] Awaiter activity() { return Awaiter{this, Awaiter::Until::Activity}; }
    // Resumes on the next activity, or at once when finished: loop on isDone() to wait for the end.
    [[nodiscard]] Awaiter done() { return Awaiter{this, Awaiter::Until::Done}; }
    // Resumes from the event loop on its next turn, whatever the reply does. A generator that
    // hands out many buffered items in a row waits on this now and then: each item passed to an
    // awaiting consumer may nest one call deeper, and only a resume from the event loop unwinds.
    [[nodiscard]] Awaiter nextTurn() { return Awaiter{this, Awaiter::Until::NextTurn}; }

private:
    struct Shared
    {
        std::coroutine_handle<> waiter;
        bool scheduled = false;
    };
    void notify();

    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QMetaObject::Connection m_connections[3];
};

} // namespace orvanto
