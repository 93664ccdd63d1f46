#include "presentation/blocs/provider_catalog.h"

#include "infrastructure/net/http_helpers.h"
#include "infrastructure/net/key_transport.h"
#include "infrastructure/providers/anthropic/anthropic_provider.h"
#include "infrastructure/providers/custom/custom_endpoint_provider.h"
#include "infrastructure/providers/custom/endpoint_address.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/storage/objectbox_store.h"

namespace orvanto {

namespace {

// The environment variable wins (tests point the program at a local server with it), then the
// address in the settings, then the service's own.
QUrl serviceAddress(const char *variable, const QString &configured, const char *serviceDefault)
{
    QString fallback = QLatin1String(serviceDefault);
    if (!configured.isEmpty()) {
        const EndpointAddress address = parseEndpointAddress(configured, true);
        if (address.error.isEmpty())
            fallback = address.url.toString();
    }
    return baseUrlFromEnvironment(variable, fallback);
}

} // namespace

ProviderCatalog::ProviderCatalog(ObjectBoxStore &store) : m_store(store) { }

ProviderCatalog::ProviderCatalog(ObjectBoxStore &store, ProviderList builtIns)
    : m_store(store), m_fixedBuiltIns(true), m_builtIns(std::move(builtIns))
{ }

ProviderCatalog::~ProviderCatalog() = default;

bool ProviderCatalog::isEndpointId(const QString &providerId)
{
    return providerId.startsWith(u"custom-");
}

std::optional<QString> ProviderCatalog::addressRefusal(const QString &providerId)
{
    if (providerId == u"openai")
        return environmentAddressRefusal(OpenAIProvider::kBaseUrlVariable);
    if (providerId == u"gemini")
        return environmentAddressRefusal(GeminiProvider::kBaseUrlVariable);
    return std::nullopt;
}

ProviderList ProviderCatalog::builtIns()
{
    if (m_fixedBuiltIns)
        return m_builtIns;
    const QList<AppSettingsEntity> records = m_store.box<AppSettingsEntity>().getAll();
    const AppSettingsEntity settings = records.isEmpty() ? AppSettingsEntity{} : records.first();
    const QUrl openaiUrl = serviceAddress(OpenAIProvider::kBaseUrlVariable, settings.openaiBaseUrl,
                                          OpenAIProvider::kDefaultBaseUrl);
    const QUrl geminiUrl = serviceAddress(GeminiProvider::kBaseUrlVariable, settings.geminiBaseUrl,
                                          GeminiProvider::kDefaultBaseUrl);
    const QUrl anthropicUrl
            = serviceAddress(AnthropicProvider::kBaseUrlVariable, settings.anthropicBaseUrl,
                             AnthropicProvider::kDefaultBaseUrl);
    const bool caching = !settings.promptCachingOff;
    // Made again only when a setting changed; a running answer keeps its old provider alive.
    if (m_builtIns.size() != 3)
        m_builtIns = {nullptr, nullptr, nullptr};
    const auto *openai = static_cast<const OpenAIProvider *>(m_builtIns[0].get());
    if (!openai || openai->baseUrl() != openaiUrl)
        m_builtIns[0] = std::make_shared<OpenAIProvider>(openaiUrl);
    const auto *gemini = static_cast<const GeminiProvider *>(m_builtIns[1].get());
    if (!gemini || gemini->baseUrl() != geminiUrl)
        m_builtIns[1] = std::make_shared<GeminiProvider>(geminiUrl);
    const auto *anthropic = static_cast<const AnthropicProvider *>(m_builtIns[2].get());
    if (!anthropic || anthropic->baseUrl() != anthropicUrl || anthropic->promptCaching() != caching)
        m_builtIns[2] = std::make_shared<AnthropicProvider>(anthropicUrl, caching);
    return m_builtIns;
}

QList<CustomEndpointEntity> ProviderCatalog::endpoints() const
{
    return m_store.box<CustomEndpointEntity>().getAll();
}

std::shared_ptr<CustomEndpointProvider> ProviderCatalog::forEndpoint(
        const CustomEndpointEntity &endpoint)
{
    const EndpointAddress address = parseEndpointAddress(endpoint.baseUrl, false);
    std::shared_ptr<CustomEndpointProvider> &provider = m_endpoints[endpoint.providerId];
    if (!provider || provider->baseUrl() != address.url
        || provider->needsApiKey() != endpoint.needsKey)
        provider = std::make_shared<CustomEndpointProvider>(endpoint.providerId, address.url,
                                                            endpoint.needsKey);
    return provider;
}

std::shared_ptr<BaseAIProvider> ProviderCatalog::find(const QString &providerId)
{
    if (isEndpointId(providerId)) {
        for (const CustomEndpointEntity &endpoint : endpoints()) {
            if (endpoint.providerId == providerId)
                return forEndpoint(endpoint);
        }
        m_endpoints.remove(providerId);
        return nullptr;
    }
    return findProvider(builtIns(), providerId);
}

} // namespace orvanto
