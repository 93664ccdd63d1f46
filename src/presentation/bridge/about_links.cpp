/*
 * Supplies two link addresses, each replaceable through an environment variable, and decides which
 * addresses may be opened.
 */
#include "presentation/bridge/about_links.h"

#include <QUrl>

namespace orvanto {

namespace {

QString setting(const char *name, const char *fallback)
{
    // Trimmed first, so a variable holding only spaces falls back to the default.
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

QString AboutLinks::githubUrl()
{
    return setting("ORVANTO_GITHUB_URL", "https://github.com/orvanto/orvanto");
}

QString AboutLinks::websiteUrl()
{
    return setting("ORVANTO_WEBSITE_URL", "https://orvanto.app");
}

bool AboutLinks::canOpen(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
            && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace orvanto
