#include "core/utils/answer_speed.h"

#include <cmath>

namespace orvanto {

namespace {

// Below this the stream's first and last pieces came together: no rate can be read from them.
constexpr std::int64_t kShortestTimedMs = 100;

} // namespace

std::optional<AnswerSpeed> answerSpeed(const AnswerTiming &timing)
{
    if (!timing.durationMs)
        return std::nullopt;
    const bool hiddenReasoning = timing.reasoningTokens.value_or(0) > 0 && !timing.reasoningShown;
    const std::int64_t from = hiddenReasoning ? 0 : timing.firstTokenMs.value_or(0);
    const std::int64_t window = *timing.durationMs - from;
    if (window < kShortestTimedMs)
        return std::nullopt;
    AnswerSpeed speed;
    std::int64_t tokens = 0;
    if (timing.billedTokens.value_or(0) > 0) {
        tokens = *timing.billedTokens;
    } else if (timing.estimatedTokens.value_or(0) > 0 && !timing.reasoningShown) {
        tokens = *timing.estimatedTokens;
        speed.estimated = true;
    } else {
        return std::nullopt;
    }
    speed.tokensPerSecond = double(tokens) * 1000.0 / double(window);
    return speed;
}

QString durationText(std::int64_t ms)
{
    if (ms < 100)
        return QStringLiteral("< 0.1 s");
    if (ms < 9950) {
        const std::int64_t tenths = (ms + 50) / 100;
        return QStringLiteral("%1.%2 s").arg(tenths / 10).arg(tenths % 10);
    }
    const std::int64_t seconds = (ms + 500) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

} // namespace orvanto
