#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace orvanto {

// Turns a streamed response body into its "data" payloads, however the bytes were split into
// chunks: bytes are buffered until a whole line is there, and every whole line must be valid UTF-8.
// "\n" and "\r\n" both end a line. Each "data:" line is one payload (one optional space after the
// colon is dropped); comments, blank lines and other fields are skipped.
class SseDecoder
{
public:
    static constexpr qsizetype kDefaultMaxLineBytes = 8 * 1024 * 1024;

    explicit SseDecoder(qsizetype maxLineBytes = kDefaultMaxLineBytes);

    // Appends bytes of the body. Ignored once the decoder has failed.
    void feed(QByteArrayView bytes);
    // The body has ended: a last line without a line end still counts.
    void finish();

    // The next complete payload, or nothing until more bytes arrive (or after a failure).
    [[nodiscard]] std::optional<QByteArray> nextPayload();

    // The payload last handed out came from a final line that had no line end, so the body may
    // have been cut inside it.
    [[nodiscard]] bool lastPayloadUnterminated() const { return m_unterminated; }

    // Bytes held: the lines not yet handed out, and at most a line's bound of the open one.
    [[nodiscard]] qsizetype bufferedBytes() const { return m_buffer.size() - m_readPos; }

    [[nodiscard]] bool failed() const { return !m_error.isEmpty(); }
    // The failure is a line longer than the bound.
    [[nodiscard]] bool lineTooLong() const { return m_lineTooLong; }
    [[nodiscard]] qsizetype maxLineBytes() const { return m_maxLineBytes; }
    [[nodiscard]] QString errorString() const { return m_error; }

private:
    void fail(const QString &message);
    void failLineTooLong();
    void compact();

    QByteArray m_buffer;
    qsizetype m_readPos = 0; // start of the first line not yet handed out
    qsizetype m_scanPos = 0; // bytes before this position hold no line end
    qsizetype m_maxLineBytes;
    qsizetype m_openLineBytes = 0; // bytes after the last line end in the buffer
    bool m_overflowing = false;    // the open line passed the bound; later bytes are dropped
    bool m_finished = false;
    bool m_unterminated = false;
    bool m_lineTooLong = false;
    QString m_error;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequences.
[[nodiscard]] bool isValidUtf8(QByteArrayView bytes);

} // namespace orvanto
