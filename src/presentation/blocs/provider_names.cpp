#include "presentation/blocs/provider_names.h"

#include "infrastructure/storage/objectbox_store.h"

namespace orvanto {

ProviderNames ProviderNames::fromStore(ObjectBoxStore &store)
{
    ProviderNames names;
    try {
        for (const CustomEndpointEntity &endpoint : store.box<CustomEndpointEntity>().getAll())
            names.add(endpoint.providerId, endpoint.name);
    } catch (const std::exception &) {
        return {};
    }
    return names;
}

void ProviderNames::add(const QString &providerId, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!providerId.isEmpty() && !trimmed.isEmpty())
        m_names.insert(providerId, trimmed);
}

QString ProviderNames::nameOf(const QString &providerId) const
{
    return m_names.value(providerId, providerId);
}

} // namespace orvanto
