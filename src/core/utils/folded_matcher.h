#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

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
    // The end of a match that starts at the folded letter `skip` of the character at byte `i`.
    [[nodiscard]] std::optional<std::size_t> matchAt(std::string_view utf8, std::size_t i,
                                                     std::size_t skip) const;

    // True when the plain ASCII letters after a candidate first byte already differ from the
    // query: most candidates end here, before the full comparison.
    [[nodiscard]] bool asciiMismatchAfter(const char *text, std::size_t size) const;

    std::u32string m_needle;
    // An ASCII byte b can start a match when (b | m_caseBit) == m_firstByte.
    unsigned char m_caseBit = 0;
    unsigned char m_firstByte = 0x80;
    bool m_everyByteStarts = false;
};

} // namespace orvanto
