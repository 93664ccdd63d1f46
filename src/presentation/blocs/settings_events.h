#pragma once

#include <QString>

namespace orvanto {

// Reads the keys, the model lists of the providers that have a key, and the budget.
struct LoadSettings
{
    static constexpr const char *name = "LoadSettings";
};

struct SaveApiKey
{
    static constexpr const char *name = "SaveApiKey";
    QString providerId;
    QString apiKey;
};

struct DeleteApiKey
{
    static constexpr const char *name = "DeleteApiKey";
    QString providerId;
};

// `limit` in US dollars, stored as given; 0 means no limit.
struct UpdateBudget
{
    static constexpr const char *name = "UpdateBudget";
    double limit = 0.0;
    bool blockOnLimit = false;
};

// Whether a chat still called "New Chat" takes its title from its first question.
struct SetAutoTitle
{
    static constexpr const char *name = "SetAutoTitle";
    bool on = true;
};

// The system prompt new chats start with; "" for none.
struct UpdateDefaultSystemPrompt
{
    static constexpr const char *name = "UpdateDefaultSystemPrompt";
    QString systemPrompt;
};

// Adds a server that speaks the OpenAI chat-completions API. An empty key means it takes none.
struct AddEndpoint
{
    static constexpr const char *name = "AddEndpoint";
    QString displayName;
    QString baseUrl;
    QString apiKey;
};

// Changes an endpoint; `apiKey` is its key from now on ("" for none).
struct UpdateEndpoint
{
    static constexpr const char *name = "UpdateEndpoint";
    QString providerId;
    QString displayName;
    QString baseUrl;
    QString apiKey;
};

// Removes an endpoint and its key; its sessions stay.
struct RemoveEndpoint
{
    static constexpr const char *name = "RemoveEndpoint";
    QString providerId;
};

// Asks a server for its model list, with the address and key as typed. `target` names what is
// tested (an endpoint's provider id, or any tag of the caller's) and comes back with the result.
struct TestEndpoint
{
    static constexpr const char *name = "TestEndpoint";
    QString target;
    QString baseUrl;
    QString apiKey;
};

// The address a built-in service is reached at ("" for the service's own), for a proxy.
struct UpdateServiceAddress
{
    static constexpr const char *name = "UpdateServiceAddress";
    QString providerId; // "openai", "gemini" or "anthropic"
    QString baseUrl;
};

// Asks the usual ports of model servers on this computer for a model list; what answers is offered
// as an endpoint.
struct DiscoverLocalServers
{
    static constexpr const char *name = "DiscoverLocalServers";
};

// Whether Claude requests carry cache breakpoints.
struct UpdatePromptCaching
{
    static constexpr const char *name = "UpdatePromptCaching";
    bool enabled = true;
};

} // namespace orvanto
