#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanto {

// Finds a query in UTF-8 text the way a person searches: case and accents do not count ("Cafe"
// finds "café", "strasse" finds "Straße"). The text is read as bytes and never decoded into a
// QString, so scanning many stored messages costs little more than reading them.
class FoldedMatcher
{
public:
    // [begin, end) in bytes of the UTF-8 text.
    using ByteRange = std::pair<std::size_t, std::size_t>;

    explicit FoldedMatcher(const QString &query);

    // True when the query folds to nothing (blank, or marks only): it matches nothing.
    [[nodiscard]] bool isEmpty() const { return m_needle.empty(); }

    // The bytes of the first match; nothing without one. Malformed UTF-8 never matches inside the
    // bad bytes and never stops the scan.
    [[nodiscard]] std::optional<ByteRange> find(std::string_view utf8) const;

    // The folded form: compatibility-decomposed, combining marks dropped, case-folded; white space
    // runs become one space.
    [[nodiscard]] static std::u32string fold(const QString &text);

private:
    std::u32string m_needle;
    std::vector<std::size_t> m_failure; // KMP: longest proper border of each needle prefix
};

} // namespace orvanto
