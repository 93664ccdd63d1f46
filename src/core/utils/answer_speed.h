#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace orvanto {

// How fast an answer came: output tokens per second over the time they were generated.
struct AnswerSpeed
{
    double tokensPerSecond = 0.0;
    bool estimated = false; // counted from the answer's text, not billed by the service
};

// What an answer's speed is made of, as stored with it.
struct AnswerTiming
{
    std::optional<std::int64_t> billedTokens{};    // output tokens billed, reasoning included
    std::optional<std::int64_t> estimatedTokens{}; // of the answer's text only
    std::optional<std::int64_t> reasoningTokens{}; // of billedTokens
    bool reasoningShown = false;                   // the reasoning streamed as text
    std::optional<std::int64_t> firstTokenMs{};
    std::optional<std::int64_t> durationMs{};
};

// Billed tokens over the time from the first streamed token to the end; a model that reasoned
// without streaming its reasoning generated from the request on, so that time counts from the
// start. Without billed tokens the answer's own estimate stands, marked, unless reasoning streamed
// too (its tokens are not in the estimate). Nothing when the answer came too fast to time (in
// one burst) or a figure is missing.
[[nodiscard]] std::optional<AnswerSpeed> answerSpeed(const AnswerTiming &timing);

// A duration as the chat shows it: "0.8 s", "12 s", "2 min 5 s"; "< 0.1 s" below that.
[[nodiscard]] QString durationText(std::int64_t ms);

} // namespace orvanto
