#include "infrastructure/net/key_transport.h"

#include "infrastructure/net/http_helpers.h"

#include <QHostAddress>

namespace orvanto {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    QString bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    const QHostAddress address(bare);
    return !address.isNull() && address.isLoopback();
}

std::optional<QString> keyTransportProblem(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return std::nullopt;
    if (scheme == u"http" && isLoopbackHost(url.host()))
        return std::nullopt;
    return QStringLiteral("an API key is sent only over https:// (or plain http:// to this "
                          "computer); %1 would carry it unencrypted")
            .arg(url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                              | QUrl::RemoveFragment)
                         .toString());
}

std::optional<QString> environmentAddressRefusal(const char *variable)
{
    // An unusable value is not an address: the service's own (https) one is used instead.
    const QUrl url = baseUrlFromEnvironment(variable, {});
    if (url.isEmpty())
        return std::nullopt;
    const std::optional<QString> problem = keyTransportProblem(url);
    if (!problem)
        return std::nullopt;
    return QStringLiteral("%1 is refused: %2. Use an https:// address.")
            .arg(QLatin1String(variable), *problem);
}

QCoro::AsyncGenerator<QString> refusedStream(QString problem)
{
    QString fragment = QStringLiteral("Error: refused to send: ") + problem;
    co_yield fragment;
}

} // namespace orvanto
