#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace orvanto {

// The service's address: the environment variable when it holds an http(s) URL, else the default.
[[nodiscard]] QUrl baseUrlFromEnvironment(const char *variable, const QString &defaultUrl);
// `base` with `path` appended to its path (a base may carry a path prefix of its own).
[[nodiscard]] QUrl joinUrl(const QUrl &base, const QString &path);

// A request without a transfer time-out: a request that never answers waits until it is aborted.
[[nodiscard]] QNetworkRequest makeRequest(const QUrl &url);
// A manager for one provider: no time-outs, no cache, no cookies.
void configureManager(QNetworkAccessManager &manager);

struct HttpResult
{
    int status = 0; // 0 when no HTTP response arrived
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;

    [[nodiscard]] bool isSuccess() const { return status >= 200 && status <= 299; }
};

// Runs a GET request to its end. Never throws; failures are described in the result.
[[nodiscard]] QCoro::Task<HttpResult> httpGet(QNetworkAccessManager *manager,
                                              QNetworkRequest request);

// The message that a service put in an error body ({"error": {"message": ...}} or
// {"error": "..."}), or an empty text.
[[nodiscard]] QString serviceErrorMessage(QByteArrayView body);
// "HTTP 401 Unauthorized: <service message>" for a status outside 200-299. Not yet redacted.
[[nodiscard]] QString httpStatusText(int status, QByteArrayView body);
// The answer stream ended before the service said the answer was complete.
[[nodiscard]] QString answerCutShortText();
// Describes a reply that failed without a usable HTTP status. Not yet redacted.
[[nodiscard]] QString networkFailureText(QNetworkReply::NetworkError error,
                                         const QString &errorString);

} // namespace orvanto
