#include "presentation/blocs/provider_list.h"

#include "infrastructure/providers/anthropic/anthropic_provider.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/openai/openai_provider.h"

namespace orvanto {

ProviderList createDefaultProviders()
{
    return {std::make_shared<OpenAIProvider>(), std::make_shared<GeminiProvider>(),
            std::make_shared<AnthropicProvider>()};
}

std::shared_ptr<BaseAIProvider> findProvider(const ProviderList &providers, const QString &id)
{
    for (const auto &provider : providers) {
        if (provider->id() == id)
            return provider;
    }
    return nullptr;
}

} // namespace orvanto
