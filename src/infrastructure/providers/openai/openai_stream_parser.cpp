#include "infrastructure/providers/openai/openai_stream_parser.h"

#include "infrastructure/net/payload_json.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <nlohmann/json.hpp>

#include <cstring>
#include <optional>

namespace orvanto {
namespace {

using Json = nlohmann::json;

// Appends a delta's text member when it is a string; null or absent means no text.
bool takeText(const Json &delta, const char *key, PayloadOutcome &outcome)
{
    const auto it = delta.find(key);
    if (it == delta.end() || it->is_null())
        return true;
    // Any other type is a broken shape: the failure names the member, and the false return stops
    // the caller's loop over the choices.
    if (!it->is_string()) {
        failPayloadShape(outcome, key);
        return false;
    }
    outcome.fragments.append(jsonText(*it));
    return true;
}

// Compatible servers name a reasoning model's thoughts "reasoning_content" or "reasoning"; some
// send both with the same text, so the second counts only without the first. A value that is not
// text (a structured summary) is left out rather than failing the answer.
void takeReasoning(const Json &delta, PayloadOutcome &outcome)
{
    for (const char *key : {"reasoning_content", "reasoning"}) {
        const auto it = delta.find(key);
        if (it != delta.end() && it->is_string()) {
            outcome.report.thinking.append(jsonText(*it));
            return;
        }
    }
}

const Json *memberOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The usage chunk (asked for with stream_options.include_usage) comes last, with empty choices.
// completion_tokens already counts reasoning tokens, and prompt_tokens the cached ones. A later
// usage replaces an earlier one; one with counts no request can have is left out.
void takeUsage(const Json &chunk, StreamReport &report)
{
    const auto usage = chunk.find("usage");
    if (usage == chunk.end() || !usage->is_object())
        return;
    const auto detail = [&](const char *object, const char *key) -> TokenCount {
        const Json *details = memberOf(*usage, object);
        return details && details->is_object() ? readTokenCount(memberOf(*details, key))
                                               : TokenCount{};
    };
    const TokenCount prompt = readTokenCount(memberOf(*usage, "prompt_tokens"));
    const TokenCount completion = readTokenCount(memberOf(*usage, "completion_tokens"));
    const TokenCount cached = detail("prompt_tokens_details", "cached_tokens");
    const TokenCount reasoning = detail("completion_tokens_details", "reasoning_tokens");
    if (!prompt.plausible || !completion.plausible || !cached.plausible || !reasoning.plausible
        || cached.value.value_or(0) > prompt.value.value_or(0)
        || reasoning.value.value_or(0) > completion.value.value_or(0)) {
        report.usageRejected = true;
        return;
    }
    if (!prompt.value && !completion.value)
        return;
    report.promptTokens = prompt.value;
    report.completionTokens = completion.value;
    report.cachedTokens = cached.value;
    report.reasoningTokens = reasoning.value;
    report.reportedCost = readReportedCost(memberOf(*usage, "cost"));
}

// A reader for the chunk almost every event is, {"id":..,"choices":[{"index":0,"delta":
// {"content":".."},"finish_reason":null}],..}, that builds nothing but the text it finds: a long
// answer comes as hundreds of thousands of such chunks. It checks the whole payload as JSON and
// gives up (leaving the outcome untouched) on anything it does not take exactly as the full
// parser below would: escaped or repeated member names, an error or usage member, a choice or
// delta of another shape, an index that is not a plain integer, invalid UTF-8.
class CommonChunkReader
{
public:
    // Keeps pointers into the payload and copies nothing, so the bytes must outlive the reader.
    explicit CommonChunkReader(QByteArrayView json) : m_at(json.begin()), m_end(json.end()) { }

    bool read(PayloadOutcome &outcome)
    {
        if (!readTopLevel())
            return false;
        skipSpace();
        if (m_at != m_end)
            return false;
        for (const Choice &choice : m_choices) {
            if (!choice.first)
                continue;
            if (choice.finish) {
                outcome.report.finishReason = text(*choice.finish);
                outcome.report.completed = true;
            }
            if (choice.reasoningContent)
                outcome.report.thinking.append(text(*choice.reasoningContent));
            else if (choice.reasoning)
                outcome.report.thinking.append(text(*choice.reasoning));
            if (choice.content)
                outcome.fragments.append(text(*choice.content));
            if (choice.refusal)
                outcome.fragments.append(text(*choice.refusal));
        }
        return true;
    }

private:
    // A JSON string's place in the payload: its characters between the quotes, still escaped.
    struct Span
    {
        const char *begin = nullptr;
        const char *end = nullptr;
        bool escaped = false;
    };
    struct Choice
    {
        bool first = true; // no index, or index 0
        std::optional<Span> finish;
        std::optional<Span> content;
        std::optional<Span> refusal;
        std::optional<Span> reasoningContent;
        std::optional<Span> reasoning;
    };

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool take(char c)
    {
        skipSpace();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    [[nodiscard]] bool peek(char c)
    {
        skipSpace();
        return m_at != m_end && *m_at == c;
    }

    bool literal(const char *word)
    {
        // Matches byte by byte without skipping white space first. On a mismatch the cursor stays
        // where the words part; that does no harm because each failure gives up the whole read.
        for (; *word; ++word, ++m_at) {
            if (m_at == m_end || *m_at != *word)
                return false;
        }
        return true;
    }

    // One UTF-8 sequence starting at m_at, checked as strictly as the full parser checks it.
    bool skipUtf8()
    {
        // The caller must have a byte at m_at, since the lead is read without a bounds check;
        // tail() tests the later positions against what is left before reading them.
        const auto byte = [this](qsizetype i) { return static_cast<unsigned char>(m_at[i]); };
        const unsigned char lead = byte(0);
        const qsizetype left = m_end - m_at;
        const auto tail = [&](qsizetype i, unsigned char low = 0x80, unsigned char high = 0xBF) {
            return i < left && byte(i) >= low && byte(i) <= high;
        };
        // Zero means invalid and remains for stray continuation bytes and for the leads C0, C1 and
        // F5 to FF. The narrower second-byte ranges shut out overlong forms (after E0 and F0),
        // surrogates (after ED) and values above U+10FFFF (after F4). For example, E2 82 AC falls
        // in the E1 to EC case and gives 3, while ED A0 80 gives 0.
        qsizetype length = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = tail(1) ? 2 : 0;
        else if (lead == 0xE0)
            length = tail(1, 0xA0) && tail(2) ? 3 : 0;
        else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            length = tail(1) && tail(2) ? 3 : 0;
        else if (lead == 0xED)
            length = tail(1, 0x80, 0x9F) && tail(2) ? 3 : 0;
        else if (lead == 0xF0)
            length = tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
        else if (lead >= 0xF1 && lead <= 0xF3)
            length = tail(1) && tail(2) && tail(3) ? 4 : 0;
        else if (lead == 0xF4)
            length = tail(1, 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
        m_at += length;
        return length > 0;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits, most significant first: "00e9" goes 0, 0, 14, then 14 * 16 +
    // 9 = 233, which is U+00E9.
    bool hex4(unsigned &value)
    {
        if (m_end - m_at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(*m_at++);
            if (digit < 0)
                return false;
            value = value * 16 + unsigned(digit);
        }
        return true;
    }

    // Checks a whole string and leaves the cursor after its closing quote. The span excludes both
    // quotes, so an empty string gives begin equal to end. Escapes are checked here but decoded in
    // text(), which relies on these checks and repeats none of them.
    bool readString(Span &span)
    {
        if (!take('"'))
            return false;
        span.begin = m_at;
        while (m_at != m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                span.end = m_at++;
                return true;
            }
            // JSON forbids raw control characters inside a string; a line break has to be written
            // as an escape.
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (!skipUtf8())
                    return false;
                continue;
            }
            ++m_at;
            if (c != '\\')
                continue;
            span.escaped = true;
            if (m_at == m_end)
                return false;
            const char e = *m_at++;
            if (e == 'u') {
                unsigned unit = 0;
                if (!hex4(unit))
                    return false;
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return false; // a low half without its high half
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    unsigned low = 0;
                    if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                }
            } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
                // strchr also finds the terminating zero of its list, so a zero byte after the
                // backslash needs the separate test to be refused.
                return false;
            }
        }
        return false;
    }

    // Follows the JSON number grammar and keeps the text unconverted. After a leading 0 no more
    // digits are taken: "01" reads as "0", and the caller then fails on the "1" where it expects a
    // comma or a closing bracket.
    bool readNumber(Span &span)
    {
        skipSpace();
        span.begin = m_at;
        if (m_at != m_end && *m_at == '-')
            ++m_at;
        const auto digits = [this] {
            const char *from = m_at;
            while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
            return m_at - from;
        };
        if (m_at == m_end)
            return false;
        if (*m_at == '0')
            ++m_at;
        else if (digits() == 0)
            return false;
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            if (digits() == 0)
                return false;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (digits() == 0)
                return false;
        }
        span.end = m_at;
        return true;
    }

    bool skipValue(int depth = 0)
    {
        // Bounds the recursion, so a deeply nested payload cannot use up the stack here; it is
        // left to the full parser instead.
        if (depth > 64)
            return false;
        skipSpace();
        if (m_at == m_end)
            return false;
        Span ignored;
        switch (*m_at) {
        case '"':
            return readString(ignored);
        case '{':
            ++m_at;
            // The empty object is settled first because the loop below demands a member on each
            // round. That also refuses a trailing comma: after "," the next thing must be a quoted
            // name. Arrays work the same way.
            if (take('}'))
                return true;
            do {
                if (!readString(ignored) || !take(':') || !skipValue(depth + 1))
                    return false;
            } while (take(','));
            return take('}');
        case '[':
            ++m_at;
            if (take(']'))
                return true;
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return readNumber(ignored);
        }
    }

    // Reads an object, handing each member name to `member`, which reads the value. Names are
    // compared as written: an escaped name gives up, as a name repeated among `known` does.
    template<typename Member>
    bool readObject(std::initializer_list<const char *> known, Member member)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        // One bit for each known name. With "choices" first in the list, its first appearance sets
        // bit 0 and a second one finds 1 & 1 and gives up. Unknown names may repeat, as they get
        // no bit.
        unsigned seen = 0;
        do {
            Span name;
            if (!readString(name) || name.escaped || !take(':'))
                return false;
            const QByteArrayView key(name.begin, name.end);
            int which = -1;
            int i = 0;
            for (const char *candidate : known) {
                if (key == candidate)
                    which = i;
                ++i;
            }
            if (which >= 0) {
                if (seen & (1u << which))
                    return false;
                seen |= 1u << which;
            }
            // The callback gets the name's position in the list, or -1 for an unknown name, and
            // must consume exactly one value; otherwise the comma or brace expected next is not
            // found.
            if (!member(which))
                return false;
        } while (take(','));
        return take('}');
    }

    bool readNull()
    {
        skipSpace();
        return literal("null");
    }

    bool readTopLevel()
    {
        return readObject({"choices", "usage", "error"}, [this](int which) {
            switch (which) {
            case 0:
                // Null choices are accepted and yield no text, as in the full parser. The peek
                // sees one letter, so readNull still has to check the whole word.
                if (peek('n'))
                    return readNull();
                return readChoices();
            case 1:
            case 2:
                return readNull(); // usage and errors go the full way
            default:
                return skipValue();
            }
        });
    }

    bool readChoices()
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            if (!peek('{'))
                return false;
            if (!readChoice())
                return false;
        } while (take(','));
        return take(']');
    }

    bool readChoice()
    {
        // Members may come in any order, so the text can be read before the index that rules it
        // out, as in {"delta":{"content":"x"},"index":1}. The choice is therefore filled
        // completely here and filtered later in read().
        Choice choice;
        const bool ok = readObject({"index", "finish_reason", "delta"}, [this, &choice](int which) {
            switch (which) {
            case 0: {
                Span number;
                if (!readNumber(number))
                    return false;
                const QByteArrayView digits(number.begin, number.end);
                // Compared as text, so no conversion can overflow: "0" keeps the choice, "1" or a
                // number of any length marks it as another answer.
                if (digits == "0")
                    return true;
                // Other plain integers name other answers; anything else goes the
                // full way.
                if (digits.startsWith('-') || digits.contains('.') || digits.contains('e')
                    || digits.contains('E'))
                    return false;
                choice.first = false;
                return true;
            }
            case 1: {
                // A finish reason that is not a string, mostly the null of an unfinished answer,
                // is skipped and does not complete the answer.
                if (!peek('"'))
                    return skipValue();
                Span finish;
                if (!readString(finish))
                    return false;
                choice.finish = finish;
                return true;
            }
            case 2:
                if (peek('n'))
                    return readNull();
                return readDelta(choice);
            default:
                return skipValue();
            }
        });
        if (ok)
            m_choices.append(choice);
        return ok;
    }

    bool readDelta(Choice &choice)
    {
        if (!peek('{'))
            return false;
        return readObject({"content", "refusal", "reasoning_content", "reasoning"},
                          [this, &choice](int which) {
                              if (which < 0)
                                  return skipValue();
                              if (peek('n'))
                                  return readNull();
                              // Reasoning of another shape (an object) is no text; it is skipped,
                              // as the full parse skips it.
                              if (which >= 2 && !peek('"'))
                                  return skipValue();
                              Span span;
                              if (!peek('"') || !readString(span))
                                  return false;
                              std::optional<Span> *const slots[]
                                      = {&choice.content, &choice.refusal, &choice.reasoningContent,
                                         &choice.reasoning};
                              *slots[which] = span;
                              return true;
                          });
    }

    // Must be given a span that readString accepted: the escape decoding below reads ahead without
    // checking for the end or for bad digits.
    static QString text(const Span &span)
    {
        if (!span.escaped)
            return QString::fromUtf8(span.begin, span.end - span.begin);
        // No more UTF-16 units than bytes: every escape and UTF-8 sequence is at least as long.
        QString out(span.end - span.begin, Qt::Uninitialized);
        QChar *to = out.data();
        // Stateless, so each run between escapes is decoded on its own and nothing carries over to
        // the next one.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const char *from = span.begin;
        while (from != span.end) {
            const char *plain = from;
            while (from != span.end && *from != '\\')
                ++from;
            if (from != plain) // the reader checked these bytes; no sequence is cut here
                to = utf8.appendToBuffer(to, QByteArrayView(plain, from - plain));
            if (from == span.end)
                break;
            ++from; // the backslash
            const char e = *from++;
            switch (e) {
            case 'b':
                *to++ = u'\b';
                break;
            case 'f':
                *to++ = u'\f';
                break;
            case 'n':
                *to++ = u'\n';
                break;
            case 'r':
                *to++ = u'\r';
                break;
            case 't':
                *to++ = u'\t';
                break;
            case 'u': {
                unsigned unit = 0;
                for (int i = 0; i < 4; ++i)
                    unit = unit * 16 + unsigned(hexValue(*from++));
                *to++ = QChar(char16_t(unit));
                if (from != span.end && *from == '\\' && unit >= 0xD800 && unit <= 0xDBFF) {
                    from += 2; // the low half's "\u", checked by the reader
                    unsigned low = 0;
                    for (int i = 0; i < 4; ++i)
                        low = low * 16 + unsigned(hexValue(*from++));
                    *to++ = QChar(char16_t(low));
                }
                break;
            }
            default:
                *to++ = QLatin1Char(e);
                break; // " \ /
            }
        }
        out.truncate(to - out.constData());
        return out;
    }

    // The cursor shared by the reading methods. It moves forward and is not reset, so one reader
    // serves one read().
    const char *m_at;
    const char *m_end;
    // Holds two choices in place before it needs the heap; the usual chunk has one.
    QVarLengthArray<Choice, 2> m_choices;
};

} // namespace

void interpretOpenAIPayload(QByteArrayView payload, PayloadOutcome &outcome)
{
    const QByteArrayView trimmed = payload.trimmed();
    if (trimmed == "[DONE]") {
        outcome.done = true;
        outcome.report.completed = true;
        return;
    }
    if (CommonChunkReader(trimmed).read(outcome))
        return;
    const Json chunk = Json::parse(trimmed.begin(), trimmed.end(), nullptr, false);
    if (chunk.is_discarded()) {
        outcome.error = QStringLiteral("the service sent a chunk that is not valid JSON");
        outcome.unreadable = true;
        return;
    }
    if (!chunk.is_object()) {
        failPayloadShape(outcome, "not an object");
        return;
    }
    takeUsage(chunk, outcome.report);
    if (const auto error = chunk.find("error"); error != chunk.end() && !error->is_null()) {
        QString message;
        if (error->is_string()) {
            message = jsonText(*error);
        } else if (error->is_object()) {
            const auto text = error->find("message");
            if (text != error->end() && text->is_string())
                message = jsonText(*text);
        }
        outcome.error = message.isEmpty() ? QStringLiteral("the service reported an error")
                                          : QStringLiteral("the service reported: ") + message;
        return;
    }
    const auto choices = chunk.find("choices");
    if (choices == chunk.end() || choices->is_null())
        return; // usage and keep-alive chunks carry no text
    if (!choices->is_array()) {
        failPayloadShape(outcome, "choices");
        return;
    }
    for (const Json &choice : *choices) {
        if (!choice.is_object()) {
            failPayloadShape(outcome, "choice");
            return;
        }
        // With several answers (n > 1) each chunk names its choice; only the first is shown.
        const auto index = choice.find("index");
        if (index != choice.end() && !(index->is_number_integer() && index->get<long long>() == 0))
            continue;
        // Servers that never send [DONE] still end every answer with a finish reason.
        if (const auto finish = choice.find("finish_reason");
            finish != choice.end() && finish->is_string()) {
            outcome.report.finishReason = jsonText(*finish);
            outcome.report.completed = true;
        }
        const auto delta = choice.find("delta");
        if (delta == choice.end() || delta->is_null())
            continue;
        if (!delta->is_object()) {
            failPayloadShape(outcome, "delta");
            return;
        }
        takeReasoning(*delta, outcome);
        if (!takeText(*delta, "content", outcome) || !takeText(*delta, "refusal", outcome))
            return;
    }
}

void interpretEndpointPayload(QByteArrayView payload, PayloadOutcome &outcome)
{
    interpretOpenAIPayload(payload, outcome);
    QStringList answer;
    for (const QString &fragment : std::as_const(outcome.fragments)) {
        QString part = outcome.thinkTags.feed(fragment, outcome.report.thinking);
        if (outcome.thinkTags.takeStartedOver()) {
            // This payload's answer so far went to the reasoning with the rest.
            answer.clear();
            outcome.answerStartsOver = true;
        }
        // An empty fragment stays as the plain parse gives it; a held-back one is dropped.
        if (!part.isEmpty() || fragment.isEmpty())
            answer.append(std::move(part));
    }
    if (outcome.done || outcome.report.completed) {
        if (QString rest = outcome.thinkTags.finish(outcome.report.thinking); !rest.isEmpty())
            answer.append(std::move(rest));
    }
    outcome.fragments = std::move(answer);
}

} // namespace orvanto
