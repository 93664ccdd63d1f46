#include "infrastructure/net/reply_watcher.h"

#include <QCoreApplication>

namespace orvanto {

namespace {

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

} // namespace

std::optional<QString> redirectRefusal(const QUrl &origin, const QUrl &target)
{
    const QUrl resolved = origin.resolved(target);
    // Shown to the user: the address without user info, query or fragment.
    const QString shown
            = resolved.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    const QString fromScheme = origin.scheme().toLower();
    const QString toScheme = resolved.scheme().toLower();
    if (fromScheme == u"https" && toScheme != u"https")
        return QStringLiteral("the service redirected to an unencrypted address (%1)").arg(shown);
    if (fromScheme != toScheme || origin.host().toLower() != resolved.host().toLower()
        || effectivePort(origin) != effectivePort(resolved))
        return QStringLiteral("the service redirected to another address (%1)").arg(shown);
    return std::nullopt;
}

ReplyWatcher::ReplyWatcher(QNetworkReply *reply, Redirects redirects)
    : m_reply(reply), m_redirects(redirects)
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.callOnTimeout([this] { onIdle(); });
    if (!reply)
        return;
    m_origin = reply->url();
    // Qt hands the size to the network thread only once the request has started, and a request
    // with a body starts on the next turn of the event loop: set it now and again then.
    reply->setReadBufferSize(kReadBufferBytes);
    QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
    // Bytes moved: the idle time counts again from now.
    const auto touch = [this] {
        if (m_idleTimer.isActive())
            m_idleTimer.start();
    };
    m_connections[0] = QObject::connect(reply, &QIODevice::readyRead, reply, [this, touch] {
        touch();
        notify();
    });
    m_connections[4] = QObject::connect(reply, &QNetworkReply::uploadProgress, reply, touch);
    m_connections[1] = QObject::connect(reply, &QNetworkReply::finished, reply, [this] {
        m_idleTimer.stop();
        notify();
    });
    m_connections[2] = QObject::connect(reply, &QObject::destroyed, reply, [this] { notify(); });
    m_connections[3] = QObject::connect(reply, &QNetworkReply::redirected, reply,
                                        [this](const QUrl &target) { onRedirected(target); });
    m_connections[5]
            = QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [this] { onError(); });
}

ReplyWatcher::~ReplyWatcher()
{
    m_shared->waiter = {};
    for (const auto &connection : m_connections)
        QObject::disconnect(connection);
    if (m_reply) {
        // Deleting a reply stops its transfer too, without reporting a second error.
        if (!m_reply->isFinished() && !m_errored)
            m_reply->abort();
        m_reply->deleteLater();
    }
}

bool ReplyWatcher::hasActivity() const
{
    return isDone() || m_reply->bytesAvailable() > 0;
}

bool ReplyWatcher::isDone() const
{
    return !m_reply || m_errored || m_reply->isFinished();
}

void ReplyWatcher::abort()
{
    if (!isDone())
        m_reply->abort();
}

void ReplyWatcher::setIdleTimeout(std::chrono::milliseconds timeout)
{
    if (timeout.count() <= 0 || isDone()) {
        m_idleTimer.stop();
        return;
    }
    m_idleTimer.start(timeout);
}

void ReplyWatcher::onRedirected(const QUrl &target)
{
    if (!m_reply)
        return;
    std::optional<QString> refusal = redirectRefusal(m_origin, target);
    if (!refusal && m_redirects == Redirects::Refuse) {
        refusal = QStringLiteral("the service redirected to another address (%1)")
                          .arg(m_origin.resolved(target).toString(
                                  QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
    }
    if (refusal) {
        failWith(std::move(*refusal));
        return;
    }
    Q_EMIT m_reply->redirectAllowed();
}

void ReplyWatcher::onIdle()
{
    if (isDone())
        return;
    if (m_reply->bytesAvailable() > 0) {
        // The service is not idle, we are: the bytes wait for the reader.
        m_idleTimer.start();
        return;
    }
    failWith(QStringLiteral("the service stopped answering"));
}

void ReplyWatcher::onError()
{
    m_errored = true;
    m_idleTimer.stop();
    notify();
}

void ReplyWatcher::failWith(QString reason)
{
    if (!m_failure)
        m_failure = std::move(reason);
    m_idleTimer.stop();
    abort();
    notify();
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
