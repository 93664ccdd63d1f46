#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace orvanto::mock {

// How to answer one chat request. Built from the server's defaults and a "#mock:" first line of
// the last user message.
struct Behaviour
{
    QString text;              // the answer text (the demo answer when nothing was given)
    int delayMs = 0;           // pause between writes
    int fragmentChars = 0;     // characters per event; 0: a word per event
    int writeBytes = 0;        // bytes per write; 0: one event per write
    QList<qint64> cuts;        // body offsets where a write ends
    int status = 0;            // answer with this HTTP error instead
    bool echoKey = false;      // answer 401 with the key in the message
    qint64 dropAfter = -1;     // close the connection (FIN) after this many body bytes
    qint64 resetAfter = -1;    // reset the connection (RST) after this many body bytes
    bool hang = false;         // never answer
    qint64 hangAfter = -1;     // stop sending after this many body bytes, keep the connection
    qint64 hugeLine = 0;       // after the first event, a data line of this many bytes
    bool endlessLine = false;  // after the first event, a data line that never ends
    qint64 burst = 0;          // after the first event, this many one-character events, one write
    QString redirect;          // answer with a redirect (status, else 307) to this address
    bool endlessError = false; // with status: an error body that never ends
    bool invalidUtf8 = false;  // after the first event, an event with invalid UTF-8
    bool doneThenMore = false; // OpenAI: one more event after [DONE]
    qint64 volume = 0;         // repeat the answer until the body has this many bytes
    QString finishReason;      // the answer's finish reason; "none" for none, empty for "stop"
    bool noDone = false;       // OpenAI: no [DONE] after the last event
    qint64 events = -1;        // end the body after this many answer events, with no end mark
    bool http10 = false;       // HTTP/1.0: no chunks, the body ends when the connection closes
    bool closeAtEnd = false;   // end a chunked body by closing, without the zero-length chunk
    QByteArray chunkSize;      // after the first answer event, a chunk with this size line
    bool gzip = false;         // gzip the body (Content-Encoding: gzip)
    bool brokenGzip = false;   // a gzip body that turns into garbage after the first event
    QString fixture;           // send this recorded body instead (relative to the fixtures dir)
    bool usage = true;         // report usage (OpenAI: only when the request asks for it)
    qint64 promptTokens = 8;   // the usage reported
    qint64 completionTokens = 42;
    // Of promptTokens, those read from the cache; of completionTokens, reasoning or thoughts;
    // a charge in dollars (OpenAI-style usage.cost, as gateways send it). Negative: not sent.
    qint64 cachedTokens = -1;
    qint64 reasoningTokens = -1;
    double reportedCost = -1.0;
    // Anthropic: of promptTokens, those written to the cache (cache_creation_input_tokens); the
    // rest of the prompt beyond the cached ones is input_tokens. Negative: not sent.
    qint64 cacheWriteTokens = -1;
    // Reasoning streamed before the answer, in the service's own form: Anthropic thinking
    // deltas, Gemini thought parts, OpenAI-compatible "reasoning_content" (or `thinkingForm`
    // "reasoning", "tags" for <think>…</think> at the start of the content, or "close-tag" for
    // reasoning at the start of the content ended by </think> alone).
    bool thinking = false;
    QString thinkingForm;
    QString thinkingText;    // the text before a line "#answer" in the message, else a built-in one
    bool errorEvent = false; // Anthropic: an "error" event after the first answer event
    QString problem;         // the "#mock:" line could not be read
};

// Reads "#mock: key=value flag ...\n<text>" over `defaults`. Without the prefix, or without a
// text after the first line, `text` stays empty and the server streams its demo answer.
[[nodiscard]] Behaviour parseBehaviour(const QString &message, Behaviour defaults);

} // namespace orvanto::mock
