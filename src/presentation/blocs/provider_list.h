#pragma once

#include "core/providers/base_ai_provider.h"

#include <QList>

#include <memory>

namespace orvanto {

// A controller's own providers, in the order they are asked. Shared pointers, so an exchange that
// is still finishing keeps its provider alive after the controller is gone.
using ProviderList = QList<std::shared_ptr<BaseAIProvider>>;

// A new OpenAIProvider, GeminiProvider and AnthropicProvider, each with its own network access.
[[nodiscard]] ProviderList createDefaultProviders();

// The first provider with that id, or null.
[[nodiscard]] std::shared_ptr<BaseAIProvider> findProvider(const ProviderList &providers,
                                                           const QString &id);

} // namespace orvanto
