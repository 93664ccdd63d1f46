#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace orvanto {

// The service's address: the environment variable when it holds an http(s) URL, else the default.
[[nodiscard]] QUrl baseUrlFromEnvironment(const char *variable, const QString &defaultUrl);
// `base` with `path` appended to its path (a base may carry a path prefix of its own).
[[nodiscard]] QUrl joinUrl(const QUrl &base, const QString &path);

// A request without Qt's transfer time-out (the callers watch for idle connections themselves)
// whose redirects wait for a ReplyWatcher to allow them.
[[nodiscard]] QNetworkRequest makeRequest(const QUrl &url);
// A manager for one provider: no time-outs, no cache, no cookies.
void configureManager(QNetworkAccessManager &manager);

// The most of an error body that is kept: enough for any service's message, and a body that never
// ends cannot fill the memory.
inline constexpr qsizetype kMaxErrorBodyBytes = 64 * 1024;

// How long a model list may go without a byte before the provider falls back to its fixed list.
inline constexpr std::chrono::milliseconds kDefaultModelListTimeout{15000};
// How long an answer stream may go without a byte before it ends with "the service stopped
// answering". Services think before their first token, but not for minutes.
inline constexpr std::chrono::milliseconds kDefaultStreamIdleTimeout{120000};

struct HttpLimits
{
    std::chrono::milliseconds idleTimeout{0};  // no byte for this long ends the request; 0: never
    qsizetype maxBodyBytes = 16 * 1024 * 1024; // a longer successful body is a failure
};

struct HttpResult
{
    int status = 0;  // 0 when no HTTP response arrived
    QByteArray body; // an error body is cut at kMaxErrorBodyBytes
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;

    [[nodiscard]] bool isSuccess() const
    {
        return status >= 200 && status <= 299 && error == QNetworkReply::NoError;
    }
};

// Runs a GET request to its end. Never throws; failures are described in the result.
[[nodiscard]] QCoro::Task<HttpResult> httpGet(QNetworkAccessManager *manager,
                                              QNetworkRequest request, HttpLimits limits = {});

// The message that a service put in an error body ({"error": {"message": ...}} or
// {"error": "..."}), or an empty text.
[[nodiscard]] QString serviceErrorMessage(QByteArrayView body);
// "HTTP 401 Unauthorized: <service message>" for a status outside 200-299. Not yet redacted.
[[nodiscard]] QString httpStatusText(int status, QByteArrayView body);
// The answer stream ended before the service said the answer was complete.
[[nodiscard]] QString answerCutShortText();
// The network layer inflates a compressed body before we see it, and says little when that fails
// ("Decompression failed: " and nothing more): this says it in words, with `detail` in brackets.
[[nodiscard]] QString unreadableCompressedBody(const QString &detail = {});
// The reply's body came with a Content-Encoding other than identity.
[[nodiscard]] bool isCompressed(const QNetworkReply &reply);
// Describes a reply that failed without a usable HTTP status. Not yet redacted.
[[nodiscard]] QString networkFailureText(QNetworkReply::NetworkError error,
                                         const QString &errorString);

} // namespace orvanto
