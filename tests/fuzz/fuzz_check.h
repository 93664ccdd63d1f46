#pragma once

// Shared by the fuzz targets: a broken property stops the run with a message, under libFuzzer
// (which keeps the input as a crash case) and in the corpus replay alike.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort(); \
        } \
    } while (false)

namespace orvanto::fuzz {

// Piece sizes drawn from a seed of the input, so that one input always splits the same way.
class Splitter
{
public:
    explicit Splitter(std::uint32_t seed) : m_state(seed * 2654435761u + 1) { }

    // 1..max, small sizes more often than large ones.
    std::size_t next(std::size_t max)
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        const std::size_t cap = (m_state & 3) == 0 ? max : (max < 8 ? max : 8);
        return 1 + (m_state >> 3) % cap;
    }

private:
    std::uint32_t m_state;
};

} // namespace orvanto::fuzz
