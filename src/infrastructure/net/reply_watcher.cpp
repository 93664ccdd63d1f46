#include "infrastructure/net/reply_watcher.h"

#include <QCoreApplication>

namespace orvanto {

ReplyWatcher::ReplyWatcher(QNetworkReply *reply) : m_reply(reply)
{
    if (!reply)
        return;
    auto wake = [this] { notify(); };
    m_connections[0] = QObject::connect(reply, &QIODevice::readyRead, reply, wake);
    m_connections[1] = QObject::connect(reply, &QNetworkReply::finished, reply, wake);
    m_connections[2] = QObject::connect(reply, &QObject::destroyed, reply, wake);
}

ReplyWatcher::~ReplyWatcher()
{
    m_shared->waiter = {};
    for (const auto &connection : m_connections)
        QObject::disconnect(connection);
    if (m_reply) {
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
    }
}

bool ReplyWatcher::hasActivity() const
{
    return !m_reply || m_reply->isFinished() || m_reply->bytesAvailable() > 0;
}

bool ReplyWatcher::isDone() const
{
    return !m_reply || m_reply->isFinished();
}

void ReplyWatcher::abort()
{
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}

bool ReplyWatcher::Awaiter::await_ready() const
{
    switch (until) {
    case Until::Activity:
        return watcher->hasActivity();
    case Until::Done:
        return watcher->isDone();
    case Until::NextTurn:
        break;
    }
    return false;
}

void ReplyWatcher::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    watcher->m_shared->waiter = handle;
    if (until == Until::NextTurn)
        watcher->notify();
}

void ReplyWatcher::notify()
{
    auto shared = m_shared;
    if (!shared->waiter || shared->scheduled)
        return;
    shared->scheduled = true;
    QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shared] {
                shared->scheduled = false;
                if (auto handle = std::exchange(shared->waiter, {}))
                    handle.resume();
            },
            Qt::QueuedConnection);
}

} // namespace orvanto
