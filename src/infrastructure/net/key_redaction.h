#pragma once

#include <QString>

namespace orvanto {

// Removes an API key from a text that is about to leave a provider (a failure text, a console
// line): the key itself, any run of eight or more of its characters, and masked echoes such as
// "sk-ab***...wxyz" that reveal its first or last characters.
[[nodiscard]] QString redactKey(const QString &text, const QString &key);

inline constexpr auto kRedacted = "[redacted]";

} // namespace orvanto
