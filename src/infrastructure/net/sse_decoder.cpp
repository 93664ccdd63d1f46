#include "infrastructure/net/sse_decoder.h"

#include <algorithm>
#include <cstring>

namespace orvanto {

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        // Skip ASCII eight bytes at a time: answers are mostly ASCII.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= extra; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += extra + 1;
    }
    return true;
}

SseDecoder::SseDecoder(qsizetype maxLineBytes) : m_maxLineBytes(maxLineBytes) { }

void SseDecoder::feed(QByteArrayView bytes)
{
    if (failed() || m_finished || m_overflowing || bytes.isEmpty())
        return;
    compact();
    // Keep at most one byte past the bound (and a "\r") of the line still open at the end: that is
    // enough for nextPayload() to report the overflow, so a line that never ends is never held.
    const qsizetype room = m_maxLineBytes + 2;
    const qsizetype lastEnd = bytes.lastIndexOf('\n');
    const qsizetype tail
            = lastEnd >= 0 ? bytes.size() - lastEnd - 1 : m_openLineBytes + bytes.size();
    qsizetype keep = bytes.size();
    if (tail > room) {
        keep -= tail - room;
        m_overflowing = true;
    }
    m_openLineBytes = std::min(tail, room);
    m_buffer.append(bytes.first(keep));
}

void SseDecoder::finish()
{
    m_finished = true;
}

void SseDecoder::compact()
{
    // Drop handed-out lines once they are most of the buffer, so appending stays amortised O(1).
    if (m_readPos > 0 && m_readPos >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_readPos);
        m_scanPos -= m_readPos;
        m_readPos = 0;
    }
}

void SseDecoder::fail(const QString &message)
{
    m_error = message;
    m_buffer.clear();
    m_readPos = 0;
    m_scanPos = 0;
}

void SseDecoder::failLineTooLong()
{
    fail(QStringLiteral("a line of the stream is longer than %1 bytes").arg(m_maxLineBytes));
    m_lineTooLong = true;
}

std::optional<QByteArray> SseDecoder::nextPayload()
{
    while (!failed()) {
        const char *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        qsizetype lineEnd = -1;
        if (m_scanPos < size) {
            const void *hit = std::memchr(data + m_scanPos, '\n', size_t(size - m_scanPos));
            if (hit)
                lineEnd = static_cast<const char *>(hit) - data;
        }
        qsizetype next;
        if (lineEnd < 0) {
            m_scanPos = size;
            // One more byte may be the "\r" of a "\r\n" still to come.
            if (size - m_readPos > m_maxLineBytes + 1) {
                failLineTooLong();
                return std::nullopt;
            }
            if (!m_finished || m_readPos == size)
                return std::nullopt;
            lineEnd = size; // the body ended without a final line end
            next = size;
            m_unterminated = true;
        } else {
            next = lineEnd + 1;
            m_unterminated = false;
        }

        qsizetype lineStart = m_readPos;
        qsizetype lineLength = lineEnd - lineStart;
        if (lineLength > 0 && data[lineEnd - 1] == '\r')
            --lineLength;
        m_readPos = next;
        m_scanPos = next;
        if (lineLength > m_maxLineBytes) {
            failLineTooLong();
            return std::nullopt;
        }

        const QByteArrayView line(data + lineStart, lineLength);
        if (!isValidUtf8(line)) {
            fail(QStringLiteral("the stream is not valid UTF-8"));
            return std::nullopt;
        }
        if (!line.startsWith("data:"))
            continue;
        QByteArrayView payload = line.sliced(5);
        if (payload.startsWith(' '))
            payload = payload.sliced(1);
        return payload.toByteArray();
    }
    return std::nullopt;
}

} // namespace orvanto
