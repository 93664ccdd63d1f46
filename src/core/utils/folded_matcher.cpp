#include "core/utils/folded_matcher.h"

#include <QList>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORVANTO_FOLD_SSE2
#endif

namespace orvanto {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool isMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// The folded code points of one code point, computed the slow way through QString.
std::u32string foldOne(char32_t c)
{
    if (QChar::isSpace(c))
        return U" ";
    // Full case folding that QString's simple folding leaves out.
    if (c == 0x00DF || c == 0x1E9E)
        return U"ss";
    const QString decomposed
            = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD).toCaseFolded();
    std::u32string out;
    for (const char32_t folded : decomposed.toUcs4()) {
        if (isMark(folded))
            continue;
        out.push_back(QChar::isSpace(folded) ? U' ' : folded);
    }
    return out;
}

// Folded forms of the Basic Multilingual Plane, each computed on first use and kept: an offset
// and length per code point into one pool. One per thread, so no lookup ever waits for a lock;
// the pool is reserved for the whole plane, so views into it stay valid. Code points outside the
// plane (emoji, historic scripts) fold one at a time.
class FoldTable
{
public:
    static FoldTable &instance()
    {
        thread_local FoldTable table;
        return table;
    }

    std::u32string_view of(char32_t c)
    {
        Entry &e = m_entries[c];
        if (!e.known)
            fill(c, e);
        return {m_pool.data() + e.offset, e.length};
    }

private:
    struct Entry
    {
        std::uint32_t offset : 23;
        std::uint32_t length : 8;
        std::uint32_t known : 1;
    };

    FoldTable() { m_pool.reserve(poolCapacity); }

    void fill(char32_t c, Entry &e)
    {
        std::u32string folded;
        if (c < 0x80)
            folded = QChar::isSpace(c) ? std::u32string(U" ")
                                       : std::u32string(1, (c >= 'A' && c <= 'Z') ? c + 32 : c);
        else if (c >= 0xD800 && c < 0xE000)
            folded = std::u32string(1, replacement); // a lone surrogate never matches text
        else
            folded = foldOne(c);
        // The longest folds (a few Arabic ligatures) are well under 255 code points, and all of
        // them together fit the reserved pool.
        if (folded.size() > 255 || m_pool.size() + folded.size() > poolCapacity)
            folded = std::u32string(1, c);
        e.offset = std::uint32_t(m_pool.size());
        e.length = std::uint32_t(folded.size());
        e.known = 1;
        m_pool += folded;
    }

    static constexpr std::size_t poolCapacity = std::size_t(1) << 18;
    std::array<Entry, 0x10000> m_entries{};
    std::u32string m_pool;
};

// Decodes one code point at `i` and advances `i`; a malformed sequence yields U+FFFD and skips
// one byte.
char32_t nextCodePoint(std::string_view s, std::size_t &i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return replacement;
    }
    if (i + std::size_t(extra) >= s.size()) {
        ++i;
        return replacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char next = byte(i + std::size_t(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return replacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        ++i;
        return replacement;
    }
    i += std::size_t(extra) + 1;
    return c;
}

// The folded form of the character at `i`, advancing `i` past it. `single` and `slow` hold the
// folded form when it does not come from the table.
std::u32string_view foldAt(std::string_view s, std::size_t &i, FoldTable &table, char32_t &single,
                           std::u32string &slow)
{
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        ++i;
        if (lead == ' ' || (lead >= '\t' && lead <= '\r'))
            single = U' ';
        else
            single = (lead >= 'A' && lead <= 'Z') ? char32_t(lead + 32) : char32_t(lead);
        return {&single, 1};
    }
    const char32_t c = nextCodePoint(s, i);
    if (c < 0x10000)
        return table.of(c);
    slow = foldOne(c);
    return slow;
}

} // namespace

std::u32string FoldedMatcher::fold(const QString &text)
{
    FoldTable &table = FoldTable::instance();
    std::u32string out;
    bool lastSpace = false;
    for (const char32_t c : text.toUcs4()) {
        const std::u32string slow = c < 0x10000 ? std::u32string() : foldOne(c);
        const std::u32string_view folded = c < 0x10000 ? table.of(c) : std::u32string_view(slow);
        for (const char32_t f : folded) {
            if (f == U' ') {
                if (lastSpace)
                    continue;
                lastSpace = true;
            } else {
                lastSpace = false;
            }
            out.push_back(f);
        }
    }
    return out;
}

FoldedMatcher::FoldedMatcher(const QString &query) : m_needle(fold(query.trimmed()))
{
    if (m_needle.empty())
        return;
    const char32_t first = m_needle.front();
    if (first == U' ') {
        // Any white space byte may start it: let every byte through.
        m_everyByteStarts = true;
    } else if (first >= 'a' && first <= 'z') {
        m_caseBit = 0x20;
        m_firstByte = static_cast<unsigned char>(first);
    } else if (first < 0x80) {
        m_firstByte = static_cast<unsigned char>(first);
    }
    // Otherwise no ASCII byte folds to the first letter: only multi-byte characters may start it,
    // and m_firstByte stays a non-ASCII value that no ASCII byte equals.
}

std::optional<std::size_t> FoldedMatcher::matchAt(std::string_view utf8, std::size_t i,
                                                  std::size_t skip) const
{
    FoldTable &table = FoldTable::instance();
    const std::size_t n = m_needle.size();
    std::size_t matched = 0;
    bool lastSpace = false;
    char32_t single = 0;
    std::u32string slow;
    while (i < utf8.size()) {
        const std::u32string_view folded = foldAt(utf8, i, table, single, slow);
        for (std::size_t k = skip; k < folded.size(); ++k) {
            const char32_t f = folded[k];
            // Runs of white space count as one space, as in the folded query.
            if (f == U' ') {
                if (lastSpace)
                    continue;
                lastSpace = true;
            } else {
                lastSpace = false;
            }
            if (m_needle[matched] != f)
                return std::nullopt;
            if (++matched == n) {
                // Combining marks right after the match belong to its last letter.
                std::size_t end = i;
                while (end < utf8.size()) {
                    std::size_t next = end;
                    const char32_t c = nextCodePoint(utf8, next);
                    if (c >= 0x10000 || c == replacement || !table.of(c).empty())
                        break;
                    end = next;
                }
                return end;
            }
        }
        skip = 0;
    }
    return std::nullopt;
}

bool FoldedMatcher::asciiMismatchAfter(const char *text, std::size_t size) const
{
    const std::size_t n = std::min(size, m_needle.size());
    for (std::size_t j = 1; j < n; ++j) {
        const auto b = static_cast<unsigned char>(text[j]);
        // White space may collapse and a multi-byte character may fold to several letters:
        // from there on only the full comparison can tell.
        if (b >= 0x80 || b == ' ' || (b >= '\t' && b <= '\r') || m_needle[j] == U' ')
            return false;
        const char32_t folded = (b >= 'A' && b <= 'Z') ? char32_t(b + 32) : char32_t(b);
        if (folded != m_needle[j])
            return true;
    }
    return false;
}

std::optional<FoldedMatcher::ByteRange> FoldedMatcher::find(std::string_view utf8) const
{
    if (m_needle.empty())
        return std::nullopt;
    FoldTable &table = FoldTable::instance();
    const char *data = utf8.data();
    const std::size_t size = utf8.size();
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t caseBits = ones * m_caseBit;
    const std::uint64_t firstBytes = ones * m_firstByte;
    const auto mayStart = [&](unsigned char b) {
        return b >= 0x80 || m_everyByteStarts || (b | m_caseBit) == m_firstByte;
    };
    char32_t single = 0;
    std::u32string slow;
    std::size_t i = 0;
    while (i < size) {
        // Most text is ASCII that cannot start a match: pass over it sixteen or eight bytes at a
        // time, stopping at a byte equal to the first letter (either case) or at any multi-byte
        // character, which might fold to it.
        if (!m_everyByteStarts) {
#if defined(ORVANTO_FOLD_SSE2)
            const __m128i caseVector = _mm_set1_epi8(static_cast<char>(m_caseBit));
            const __m128i firstVector = _mm_set1_epi8(static_cast<char>(m_firstByte));
            while (i + 16 <= size) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
                const __m128i first = _mm_cmpeq_epi8(_mm_or_si128(bytes, caseVector), firstVector);
                const unsigned mask
                        = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(first, bytes)));
                if (mask != 0) {
                    i += static_cast<std::size_t>(std::countr_zero(mask));
                    break;
                }
                i += 16;
            }
#endif
            while (i + 8 <= size) {
                std::uint64_t word = 0;
                std::memcpy(&word, data + i, 8);
                const std::uint64_t diff = (word | caseBits) ^ firstBytes;
                if ((((diff - ones) & ~diff) | word) & highs)
                    break;
                i += 8;
            }
        }
        while (i < size && !mayStart(static_cast<unsigned char>(data[i])))
            ++i;
        if (i == size)
            break;
        const std::size_t start = i;
        if (static_cast<unsigned char>(data[i]) < 0x80) {
            if (asciiMismatchAfter(data + i, size - i)) {
                ++i;
                continue;
            }
            if (const auto end = matchAt(utf8, start, 0))
                return ByteRange{start, *end};
            ++i;
            continue;
        }
        // A multi-byte character may fold to several letters (a sharp s to "ss"); the match may
        // begin at any of them.
        const std::u32string_view folded = foldAt(utf8, i, table, single, slow);
        for (std::size_t k = 0; k < folded.size(); ++k) {
            if (folded[k] != m_needle.front())
                continue;
            if (const auto end = matchAt(utf8, start, k))
                return ByteRange{start, *end};
        }
    }
    return std::nullopt;
}

} // namespace orvanto
