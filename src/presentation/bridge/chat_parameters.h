#pragma once

#include "core/utils/model_parameters.h"

#include <QString>
#include <QVariantMap>

namespace orvanto {

// A chat's model settings as QML handles them: {"temperature", "topP", "maxOutputTokens",
// "reasoningEffort"}, a number (or a word for the effort) when set, absent, null or "" when not.
namespace ChatParameters {

[[nodiscard]] QVariantMap toMap(const ChatRequestOptions &options);

// Reads the map into `options` (its system prompt stays); the first problem found, "" when none,
// and `options` is then left as it was.
[[nodiscard]] QString fromMap(const QVariantMap &map, ChatRequestOptions &options);

// What the model accepts: {"temperature": bool, "topP": bool, "maxOutputTokens": bool,
// "efforts": [words]}.
[[nodiscard]] QVariantMap supportMap(const QString &providerId, const QString &model);

// The settings on one line for a chat's header, "temperature 0.7 · max 2000 tokens"; "" when
// none is set (of those the model takes).
[[nodiscard]] QString summary(const ChatRequestOptions &options, const QString &providerId,
                              const QString &model);

} // namespace ChatParameters

} // namespace orvanto
