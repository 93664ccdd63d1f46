#pragma once

#include "infrastructure/net/sse_stream.h"

#include <QLatin1String>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace orvanto {

// Helpers shared by the services' stream parsers, which walk nlohmann JSON payloads.

// The text of a JSON string value (the caller has checked that it is one).
[[nodiscard]] inline QString jsonText(const nlohmann::json &value)
{
    const auto &text = value.get_ref<const std::string &>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Marks the payload as failed because a member did not have the expected shape.
inline void failPayloadShape(PayloadOutcome &outcome, const char *what)
{
    outcome.error = QStringLiteral("unexpected answer chunk from the service (%1)")
                            .arg(QLatin1String(what));
}

} // namespace orvanto
