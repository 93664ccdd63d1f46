#include "presentation/bridge/chat_parameters.h"

#include <gtest/gtest.h>

using namespace orvanto;

namespace {

// What a form hands over: texts typed in fields, or numbers; blank means "the service's default".
TEST(ChatParameters, FormValuesAreReadOrRefusedWithoutChangingAnything)
{
    struct Case
    {
        const char *name;
        QVariantMap map;
        QString problem; // "" when accepted
    };
    const QList<Case> cases = {
            {"texts", {{"temperature", " 0.7 "}, {"topP", "1"}, {"maxOutputTokens", "2048"}}, {}},
            {"numbers", {{"temperature", 0.0}, {"maxOutputTokens", 16.0}}, {}},
            {"blank and null", {{"temperature", ""}, {"topP", QVariant()}}, {}},
            {"temperature too high",
             {{"temperature", "2.1"}},
             "The temperature must be a number from 0 to 2."},
            {"comma decimal",
             {{"temperature", "0,5"}},
             "The temperature must be a number from 0 to 2."},
            {"top-p negative", {{"topP", -0.1}}, "Top-p must be a number from 0 to 1."},
            {"fractional limit",
             {{"maxOutputTokens", "10.5"}},
             "The maximum output tokens must be a whole number of at least 1."},
            {"zero limit",
             {{"maxOutputTokens", "0"}},
             "The maximum output tokens must be a whole number of at least 1."},
            {"unknown effort",
             {{"reasoningEffort", "max"}},
             "The reasoning effort must be minimal, low, medium or high."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatRequestOptions options{.systemPrompt = QStringLiteral("kept"), .temperature = 1.5};
        const ChatRequestOptions before = options;
        EXPECT_EQ(ChatParameters::fromMap(c.map, options), c.problem);
        EXPECT_EQ(options.systemPrompt, QStringLiteral("kept"));
        if (!c.problem.isEmpty()) {
            EXPECT_EQ(options, before);
        }
    }
    ChatRequestOptions read;
    ASSERT_EQ(ChatParameters::fromMap({{"temperature", " 0.7 "}, {"reasoningEffort", "low"}}, read),
              QString());
    EXPECT_EQ(read.temperature, 0.7);
    EXPECT_FALSE(read.topP); // absent from the map: unset, not kept
    EXPECT_EQ(read.reasoningEffort, QStringLiteral("low"));
    // And back: what the form is filled with.
    const QVariantMap shown = ChatParameters::toMap(read);
    EXPECT_EQ(shown.value("temperature").toDouble(), 0.7);
    EXPECT_FALSE(shown.contains("topP"));
}

TEST(ChatParameters, TheSummaryNamesOnlyWhatTheModelIsSent)
{
    const ChatRequestOptions options{
            .temperature = 0.2, .maxOutputTokens = 500, .reasoningEffort = QStringLiteral("high")};
    EXPECT_EQ(ChatParameters::summary(options, "openai", "gpt-4o"),
              QStringLiteral("temperature 0.2 · max 500 tokens"));
    EXPECT_EQ(ChatParameters::summary(options, "openai", "o4-mini"),
              QStringLiteral("max 500 tokens · high effort"));
    EXPECT_EQ(ChatParameters::summary({}, "gemini", "gemini-2.5-pro"), QString());
}

} // namespace
