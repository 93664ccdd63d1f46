#pragma once

#include "presentation/blocs/provider_list.h"

#include <utility>

namespace orvanto {

class ObjectBoxStore;
class SecureStorageService;

// The long-lived services the QML facades are built on. The composition root registers them
// before the QML engine starts; a facade created on first lookup takes them from here.
class AppServices
{
public:
    AppServices(ObjectBoxStore &store, SecureStorageService &keyStore)
        : m_store(store), m_keyStore(keyStore)
    { }

    [[nodiscard]] ObjectBoxStore &store() const { return m_store; }
    [[nodiscard]] SecureStorageService &keyStore() const { return m_keyStore; }

    // Providers that every controller created from here uses instead of making its own; empty in
    // the program. Benchmarks and tests put scripted providers here.
    [[nodiscard]] const ProviderList &providers() const { return m_providers; }
    void setProviders(ProviderList providers) { m_providers = std::move(providers); }

    // The registered services, or null before registration and after the root has gone.
    [[nodiscard]] static AppServices *current();
    static void setCurrent(AppServices *services);

private:
    ObjectBoxStore &m_store;
    SecureStorageService &m_keyStore;
    ProviderList m_providers;
};

} // namespace orvanto
