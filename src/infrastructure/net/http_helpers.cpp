#include "infrastructure/net/http_helpers.h"

#include "infrastructure/net/reply_watcher.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvanto {

QUrl baseUrlFromEnvironment(const char *variable, const QString &defaultUrl)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    if (!value.isEmpty()) {
        const QUrl url(value, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https")
            && !url.host().isEmpty())
            return url;
    }
    return QUrl(defaultUrl);
}

QUrl joinUrl(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString prefix = base.path();
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    url.setPath(prefix + path);
    return url;
}

QNetworkRequest makeRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(0);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}

void configureManager(QNetworkAccessManager &manager)
{
    manager.setTransferTimeout(0);
    manager.setCookieJar(nullptr);
}

QCoro::Task<HttpResult> httpGet(QNetworkAccessManager *manager, QNetworkRequest request,
                                HttpLimits limits)
{
    ReplyWatcher watcher(manager->get(request));
    watcher.setIdleTimeout(limits.idleTimeout);
    HttpResult result;
    // Read as the body arrives: the reply's buffer is bounded and would stall otherwise.
    while (true) {
        co_await watcher.activity();
        if (watcher.failure())
            break; // the watcher aborted the reply: nothing more is read from it
        QNetworkReply *reply = watcher.reply();
        if (!reply) {
            result.status = 0;
            result.error = QNetworkReply::OperationCanceledError;
            result.errorString = QStringLiteral("the request was dropped");
            co_return result;
        }
        const bool finished = watcher.isDone();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool success = result.status >= 200 && result.status <= 299;
        const qsizetype cap = success ? limits.maxBodyBytes : kMaxErrorBodyBytes;
        // QIODevice::read(n) allocates n bytes up front: ask only for what is there.
        result.body += reply->read(
                std::min<qint64>(cap + 1 - result.body.size(), reply->bytesAvailable()));
        if (result.body.size() > cap) {
            watcher.abort();
            result.body.truncate(cap);
            if (success) {
                result.error = QNetworkReply::UnknownContentError;
                result.errorString = QStringLiteral("the answer is longer than %1 bytes").arg(cap);
            }
            break;
        }
        if (finished) {
            result.error = reply->error();
            result.errorString
                    = reply->error() == QNetworkReply::UnknownContentError && isCompressed(*reply)
                    ? unreadableCompressedBody()
                    : reply->errorString();
            break;
        }
    }
    if (watcher.failure()) {
        result.status = 0; // what arrived (a redirect, part of a list) is not the answer
        result.error = QNetworkReply::OperationCanceledError;
        result.errorString = *watcher.failure();
    }
    co_return result;
}

QString serviceErrorMessage(QByteArrayView body)
{
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return {};
    const auto error = json.find("error");
    if (error == json.end())
        return {};
    if (error->is_string())
        return QString::fromStdString(error->get<std::string>());
    if (error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string())
            return QString::fromStdString(message->get<std::string>()).trimmed();
    }
    return {};
}

namespace {

QString reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 413:
        return QStringLiteral("Payload Too Large");
    case 422:
        return QStringLiteral("Unprocessable Entity");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    case 529: // Anthropic's own: the service is overloaded
        return QStringLiteral("Overloaded");
    default:
        return {};
    }
}

} // namespace

QString httpStatusText(int status, QByteArrayView body)
{
    QString text = QStringLiteral("HTTP %1").arg(status);
    const QString reason = reasonPhrase(status);
    if (!reason.isEmpty())
        text += u' ' + reason;
    const QString message = serviceErrorMessage(body);
    if (!message.isEmpty())
        text += QStringLiteral(": ") + message;
    return text;
}

QString answerCutShortText()
{
    return QStringLiteral("the connection ended before the answer was complete");
}

QString unreadableCompressedBody(const QString &detail)
{
    QString text = QStringLiteral("the service sent a compressed body that could not be read");
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + u')';
    return text;
}

bool isCompressed(const QNetworkReply &reply)
{
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    return !encoding.isEmpty() && encoding != "identity";
}

QString networkFailureText(QNetworkReply::NetworkError error, const QString &errorString)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("the connection was refused");
    case QNetworkReply::RemoteHostClosedError:
        return answerCutShortText();
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("the server's host name was not found");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("the secure connection failed: ") + errorString;
    default:
        return errorString.isEmpty() ? QStringLiteral("the request failed") : errorString;
    }
}

} // namespace orvanto
