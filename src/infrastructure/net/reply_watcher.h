#pragma once

#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace orvanto {

// Lets a coroutine wait for a QNetworkReply to have bytes to read or to finish.
//
// The waiting coroutine is resumed from a posted event, never from inside the reply's own signal,
// so the coroutine may finish and delete the reply and this watcher when it wakes. Destroying the
// watcher while a coroutine waits on it is safe too: the coroutine is then simply never resumed.
// The watcher owns the reply: it aborts an unfinished reply and deletes it (later) on destruction.
//
// Every request we send carries an API key, so the watcher also guards the reply's redirects: one
// to another origin (another host or port, https to http) aborts the reply and is reported by
// failure(); one to the same origin is followed when the rule allows it. The reply's read buffer is
// bounded, so a service that sends faster than we read waits in its socket instead of in our
// memory.
//
// A reply that reports an error counts as done at once, finished or not: with a bounded read
// buffer Qt may report a failure (a body whose inflation it gave up on) and then wait for buffer
// space that is never freed, so that the reply never finishes.
class ReplyWatcher
{
public:
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;

    enum class Redirects {
        SameOrigin, // follow a redirect to the same origin
        Refuse,     // refuse every redirect: a question resent elsewhere could be answered twice
    };

    explicit ReplyWatcher(QNetworkReply *reply, Redirects redirects = Redirects::SameOrigin);
    ~ReplyWatcher();
    ReplyWatcher(const ReplyWatcher &) = delete;
    ReplyWatcher &operator=(const ReplyWatcher &) = delete;

    [[nodiscard]] QNetworkReply *reply() const { return m_reply.data(); }
    // Bytes to read, finished, or gone (its manager was destroyed).
    [[nodiscard]] bool hasActivity() const;
    // Finished, gone, or failed (its error() tells why): nothing more is to be read from it.
    [[nodiscard]] bool isDone() const;

    void abort();

    // Aborts the reply once it has gone this long without a byte arriving (also before the first
    // one: a connection that is never made). Zero switches it off.
    void setIdleTimeout(std::chrono::milliseconds timeout);
    // Why the watcher aborted the reply (a refused redirect, the idle time-out); not yet redacted.
    [[nodiscard]] const std::optional<QString> &failure() const { return m_failure; }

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
    void onRedirected(const QUrl &target);
    void onIdle();
    void failWith(QString reason);
    void onError();

    QPointer<QNetworkReply> m_reply;
    QUrl m_origin; // where the request was sent first
    Redirects m_redirects;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QMetaObject::Connection m_connections[6];
    QTimer m_idleTimer;
    std::optional<QString> m_failure;
    bool m_errored = false; // the reply reported an error; aborting it now would report another
};

// Why a redirect from `origin` to `target` must not be followed with the request's credentials,
// or nothing when it stays on the same origin (scheme, host and port).
[[nodiscard]] std::optional<QString> redirectRefusal(const QUrl &origin, const QUrl &target);

} // namespace orvanto
