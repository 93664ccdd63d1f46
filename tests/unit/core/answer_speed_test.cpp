#include "core/utils/answer_speed.h"

#include <QList>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(AnswerSpeed, BilledTokensOverTheTimeTheyTook)
{
    struct Case
    {
        const char *name;
        AnswerTiming timing;
        std::optional<double> tokensPerSecond;
        bool estimated = false;
    };
    const QList<Case> cases = {
            {"billed, from the first token to the end",
             {.billedTokens = 420, .estimatedTokens = 100, .firstTokenMs = 800, .durationMs = 6800},
             70.0},
            {"shown reasoning is part of the stream: from its first token",
             {.billedTokens = 300,
              .reasoningTokens = 200,
              .reasoningShown = true,
              .firstTokenMs = 1000,
              .durationMs = 4000},
             100.0},
            {"unseen reasoning was generated from the start",
             {.billedTokens = 600,
              .reasoningTokens = 500,
              .firstTokenMs = 5000,
              .durationMs = 6000},
             100.0},
            {"no usage: the text's estimate, marked",
             {.estimatedTokens = 30, .firstTokenMs = 1000, .durationMs = 4000},
             10.0,
             true},
            {"no usage and streamed reasoning: its tokens are in no estimate",
             {.estimatedTokens = 30,
              .reasoningShown = true,
              .firstTokenMs = 1000,
              .durationMs = 4000},
             std::nullopt},
            {"one burst cannot be timed",
             {.billedTokens = 40, .firstTokenMs = 950, .durationMs = 1000},
             std::nullopt},
            {"not timed", {.billedTokens = 40}, std::nullopt},
            {"nothing counted",
             {.billedTokens = 0, .firstTokenMs = 0, .durationMs = 5000},
             std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AnswerSpeed> speed = answerSpeed(c.timing);
        ASSERT_EQ(speed.has_value(), c.tokensPerSecond.has_value());
        if (speed) {
            EXPECT_DOUBLE_EQ(speed->tokensPerSecond, *c.tokensPerSecond);
            EXPECT_EQ(speed->estimated, c.estimated);
        }
    }
}

TEST(AnswerSpeed, DurationsReadAsTheChatShowsThem)
{
    const QList<std::pair<std::int64_t, QString>> cases = {
            {0, "< 0.1 s"},       {99, "< 0.1 s"},       {100, "0.1 s"}, {949, "0.9 s"},
            {950, "1.0 s"},       {9949, "9.9 s"},       {9950, "10 s"}, {59499, "59 s"},
            {59500, "1 min 0 s"}, {125400, "2 min 5 s"},
    };
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(durationText(ms), text) << ms;
}

} // namespace
} // namespace orvanto
