#include "infrastructure/providers/custom/endpoint_address.h"

#include "infrastructure/net/key_transport.h"

namespace orvanto {

EndpointAddress parseEndpointAddress(const QString &text, bool withKey)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {{}, QStringLiteral("The base URL is empty.")};
    QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https"))
        return {{}, QStringLiteral("\"%1\" is not an http:// or https:// address.").arg(trimmed)};
    if (url.host().isEmpty())
        return {{}, QStringLiteral("\"%1\" names no host.").arg(trimmed)};
    if (url.hasQuery() || url.hasFragment())
        return {{}, QStringLiteral("The base URL must not have a query or a fragment.")};
    if (!url.userInfo().isEmpty())
        return {{}, QStringLiteral("Put the key in the key field, not in the address.")};
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    if (path.endsWith(u"/v1"))
        path.chop(3);
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path);
    url.setScheme(scheme);
    if (withKey) {
        if (const auto problem = keyTransportProblem(url))
            return {{}, QStringLiteral("Refused: %1. Use an https:// address.").arg(*problem)};
    }
    return {url, {}};
}

} // namespace orvanto
