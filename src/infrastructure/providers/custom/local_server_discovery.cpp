#include "infrastructure/providers/custom/local_server_discovery.h"

#include "infrastructure/net/http_helpers.h"
#include "infrastructure/net/payload_json.h"

#include <QHostAddress>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace orvanto {

namespace {

struct Listing
{
    int models = 0;
    QString ownedBy; // of the first model, when the server says
};

std::optional<Listing> parseListing(QByteArrayView body)
{
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    const std::optional<QStringList> ids = modelListIds(json);
    if (!ids)
        return std::nullopt;
    Listing listing;
    listing.models = int(ids->size());
    if (listing.models > 0) {
        const auto &first = json.at("data").front();
        const auto owner = first.find("owned_by");
        if (owner != first.end() && owner->is_string())
            listing.ownedBy = jsonText(*owner);
    }
    return listing;
}

QString nameFromOwner(const QString &ownedBy, const QString &byPort)
{
    if (ownedBy == u"vllm")
        return QStringLiteral("vLLM");
    if (ownedBy == u"llamacpp")
        return QStringLiteral("llama.cpp server");
    if (ownedBy == u"library")
        return QStringLiteral("Ollama");
    return byPort;
}

QCoro::Task<std::optional<FoundLocalServer>> probe(QNetworkAccessManager *manager,
                                                   LocalServerKind kind,
                                                   std::chrono::milliseconds timeout)
{
    const QUrl base = localProbeUrl(kind.port);
    const HttpResult result
            = co_await httpGet(manager, makeRequest(joinUrl(base, QStringLiteral("/v1/models"))),
                               {.idleTimeout = timeout, .maxBodyBytes = 4 * 1024 * 1024});
    if (!result.isSuccess())
        co_return std::nullopt;
    const std::optional<Listing> listing = parseListing(result.body);
    if (!listing)
        co_return std::nullopt;
    co_return FoundLocalServer{nameFromOwner(listing->ownedBy, kind.name), base, listing->models};
}

} // namespace

QList<LocalServerKind> usualLocalServers()
{
    return {{QStringLiteral("Ollama"), 11434},
            {QStringLiteral("LM Studio"), 1234},
            {QStringLiteral("llama.cpp server"), 8080},
            {QStringLiteral("vLLM"), 8000}};
}

QUrl localProbeUrl(quint16 port)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QHostAddress(QHostAddress::LocalHost).toString());
    url.setPort(port);
    return url;
}

QCoro::Task<QList<FoundLocalServer>> discoverLocalServers(QNetworkAccessManager *manager,
                                                          QList<LocalServerKind> kinds,
                                                          std::chrono::milliseconds timeout)
{
    // Started together, so the whole search takes one time-out at most.
    std::vector<QCoro::Task<std::optional<FoundLocalServer>>> probes;
    for (const LocalServerKind &kind : kinds)
        probes.push_back(probe(manager, kind, timeout));
    QList<FoundLocalServer> found;
    for (auto &task : probes) {
        if (std::optional<FoundLocalServer> server = co_await std::move(task))
            found.append(std::move(*server));
    }
    co_return found;
}

} // namespace orvanto
