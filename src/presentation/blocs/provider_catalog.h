#pragma once

#include "presentation/blocs/provider_list.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace orvanto {

class ObjectBoxStore;
class CustomEndpointProvider;
struct CustomEndpointEntity;

// The providers one controller talks to: the built-in services, at the addresses the settings give
// them, and one provider per custom endpoint in the store. Endpoints are looked up afresh on each
// call, so an endpoint added, changed or removed in the settings is seen by the next request.
class ProviderCatalog
{
public:
    // Makes its own OpenAIProvider, GeminiProvider and AnthropicProvider.
    explicit ProviderCatalog(ObjectBoxStore &store);
    // Uses these providers as the built-in services (tests, benchmarks); endpoints still come from
    // the store.
    ProviderCatalog(ObjectBoxStore &store, ProviderList builtIns);
    ~ProviderCatalog();

    [[nodiscard]] static bool isEndpointId(const QString &providerId);
    // Why the built-in service `providerId` gets no key at the address its environment variable
    // names (plain http to another computer): one line for the person, or nothing. Its provider
    // then refuses every request without sending.
    [[nodiscard]] static std::optional<QString> addressRefusal(const QString &providerId);

    // The built-in services in their order. Throws StoreError when the settings cannot be read.
    [[nodiscard]] ProviderList builtIns();
    // The stored endpoints, in the order they were added. Throws StoreError.
    [[nodiscard]] QList<CustomEndpointEntity> endpoints() const;
    // The provider for an endpoint record as it is now.
    [[nodiscard]] std::shared_ptr<CustomEndpointProvider> forEndpoint(
            const CustomEndpointEntity &endpoint);
    // The provider with that id; null when there is none, as for an endpoint that was removed.
    // Throws StoreError.
    [[nodiscard]] std::shared_ptr<BaseAIProvider> find(const QString &providerId);

private:
    ObjectBoxStore &m_store;
    bool m_fixedBuiltIns = false;
    ProviderList m_builtIns;
    QHash<QString, std::shared_ptr<CustomEndpointProvider>> m_endpoints;
};

} // namespace orvanto
