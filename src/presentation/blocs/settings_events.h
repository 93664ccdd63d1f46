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

} // namespace orvanto
