#pragma once

#include "infrastructure/net/sse_stream.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace orvanto {

// Helpers shared by the services' stream parsers, which walk nlohmann JSON payloads.

// The text of a JSON string value (the caller has checked that it is one).
[[nodiscard]] inline QString jsonText(const nlohmann::json &value)
{
    const auto &text = value.get_ref<const std::string &>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The most tokens one request can plausibly be billed for; a usage report beyond it is not
// believed.
inline constexpr qint64 kMaxTokensPerRequest = 1'000'000'000;

// A token count of a usage report: absent when the member is missing or null, `plausible` false
// when it is there but not a whole number from 0 to kMaxTokensPerRequest.
struct TokenCount
{
    std::optional<qint64> value;
    bool plausible = true;
};

[[nodiscard]] inline TokenCount readTokenCount(const nlohmann::json *member)
{
    if (!member || member->is_null())
        return {};
    if (member->is_number_unsigned()) {
        const auto count = member->get<std::uint64_t>();
        if (count <= static_cast<std::uint64_t>(kMaxTokensPerRequest))
            return {static_cast<qint64>(count), true};
    } else if (member->is_number_integer()) {
        const auto count = member->get<std::int64_t>();
        if (count >= 0 && count <= kMaxTokensPerRequest)
            return {count, true};
    }
    return {std::nullopt, false};
}

// A charge in US dollars as a gateway reports it: a finite number from 0 to a sum no single
// request reaches.
[[nodiscard]] inline std::optional<double> readReportedCost(const nlohmann::json *member)
{
    if (!member || !member->is_number())
        return std::nullopt;
    const double cost = member->get<double>();
    if (!std::isfinite(cost) || cost < 0.0 || cost > 1'000'000.0)
        return std::nullopt;
    return cost;
}

// Marks the payload as failed because a member did not have the expected shape.
inline void failPayloadShape(PayloadOutcome &outcome, const char *what)
{
    outcome.error = QStringLiteral("unexpected answer chunk from the service (%1)")
                            .arg(QLatin1String(what));
}

// The ids of a model listing as OpenAI, OpenAI-compatible servers and Claude answer /v1/models:
// {"data": [{"id": "..."}, ...]}. Nothing when the listing has another shape or an entry has no
// string id.
[[nodiscard]] inline std::optional<QStringList> modelListIds(const nlohmann::json &listing)
{
    if (!listing.is_object())
        return std::nullopt;
    const auto data = listing.find("data");
    if (data == listing.end() || !data->is_array())
        return std::nullopt;
    QStringList ids;
    for (const auto &model : *data) {
        if (!model.is_object())
            return std::nullopt;
        const auto id = model.find("id");
        if (id == model.end() || !id->is_string())
            return std::nullopt;
        ids.append(jsonText(*id));
    }
    return ids;
}

} // namespace orvanto
