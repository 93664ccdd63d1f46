#include "core/utils/cost_estimator.h"
#include "presentation/blocs/exchange_history.h"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// Without tokens the estimate covers the whole content, as for an answer that arrived complete. An
// explicit 0 is kept, because the check asks whether the optional holds a value, not what the
// value is.
ChatMessageEntity message(const QString &role, const QString &content,
                          std::optional<std::int64_t> tokens = std::nullopt)
{
    ChatMessageEntity m;
    m.role = role;
    m.content = content;
    m.estimatedTokens = tokens ? tokens : CostEstimator::estimateTokens(content);
    return m;
}

// message() fills in an estimate whenever none is passed, so a missing one has to be made by
// resetting it afterwards.
ChatMessageEntity unestimated(const QString &content)
{
    ChatMessageEntity m = message(QStringLiteral("assistant"), content);
    m.estimatedTokens.reset();
    return m;
}

// An answer as a failed exchange stores it: the estimate covers the text before the error.
ChatMessageEntity failed(const QString &partial, const QString &error)
{
    return message(QStringLiteral("assistant"), partial + error,
                   CostEstimator::estimateTokens(partial));
}

TEST(ExchangeHistory, FailedAnswersAreRecognisedByTheirEstimate)
{
    // errorStart: where the failure text begins, -1 for an answer that did not fail.
    const struct
    {
        const char *name;
        ChatMessageEntity answer;
        qsizetype errorStart;
    } cases[] = {
            {"an error alone", failed({}, QStringLiteral("Error: HTTP 500")), 0},
            {"text then an error",
             failed(QStringLiteral("The answer is"), QStringLiteral("Error: dropped")), 13},
            {"an error whose text holds another",
             failed(QStringLiteral("ab"), QStringLiteral("Error: the service reported: Error: 42")),
             2},
            {"a partial answer that quotes the marker before failing",
             failed(QStringLiteral("Python says Error: x is undefined\n\n"),
                    QStringLiteral("Error: connection reset")),
             35},
            {"an answer that quotes an error",
             message(QStringLiteral("assistant"),
                     QStringLiteral("Python says Error: x is undefined")),
             -1},
            {"an answer ending in the marker, estimated whole",
             message(QStringLiteral("assistant"), QStringLiteral("abcdefgh Error: ")), -1},
            {"an answer stored before errors were left out of the estimate",
             message(QStringLiteral("assistant"), QStringLiteral("Error: Connection refused")), 0},
            {"an answer without an estimate", unestimated(QStringLiteral("see Error: below")), -1},
            {"a question is never a failed answer",
             message(QStringLiteral("user"), QStringLiteral("Error: what does it mean?"), 0), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failedAnswerErrorStart(c.answer), c.errorStart);
        EXPECT_EQ(isFailedAnswer(c.answer), c.errorStart >= 0);
    }
}

TEST(ExchangeHistory, NextRequestGetsCompleteExchangesInAlternatingRoles)
{
    const QString user = QStringLiteral("user");
    const QString assistant = QStringLiteral("assistant");
    // Only q1 and q4 have a usable answer: q2 runs straight into q3, q3 got a failed one and q5
    // has none yet. The "system" message counts as the answer to q4 and comes out in the assistant
    // role, which makes the one after it surplus.
    const QList<ChatMessageEntity> stored = {
            message(assistant, QStringLiteral("stray answer first")),
            message(user, QStringLiteral("q1")),
            message(assistant, QStringLiteral("a1")),
            message(user, QStringLiteral("q2 never answered")),
            message(user, QStringLiteral("q3")),
            failed(QStringLiteral("half"), QStringLiteral("Error: dropped")),
            message(user, QStringLiteral("q4")),
            message(QStringLiteral("system"), QStringLiteral("a4")),
            message(assistant, QStringLiteral("a second answer to q4")),
            message(user, QStringLiteral("q5 still waiting")),
    };
    const QList<ChatMessage> history = historyForNextRequest(stored);
    QStringList texts;
    for (const ChatMessage &turn : history)
        texts.append(turn.content);
    EXPECT_EQ(texts, QStringList({"q1", "a1", "q4", "a4"}));
    for (qsizetype i = 0; i < history.size(); ++i)
        EXPECT_EQ(history.at(i).role, i % 2 == 0 ? MessageRole::user : MessageRole::assistant);
    EXPECT_TRUE(historyForNextRequest({}).isEmpty());
}

// What the history adds to the next request: the service's own count of the last request it
// reported (its whole prompt, plus the answer without the reasoning, which is not sent back), then
// the text of what came after; without any usage, the text of every exchange sent along.
TEST(ExchangeHistory, TheHistorysTokensStartFromTheLastRequestTheServiceCounted)
{
    const QString user = QStringLiteral("user");
    const QString assistant = QStringLiteral("assistant");
    const auto billed = [](ChatMessageEntity m, std::int64_t tokens,
                           std::optional<std::int64_t> reasoning = std::nullopt) {
        m.billedTokens = tokens;
        m.reasoningTokens = reasoning;
        return m;
    };
    const QString q1 = QStringLiteral("A first question of some length");
    const QString a1 = QStringLiteral("Its answer, also of some length");
    const QString q2 = QStringLiteral("q2");
    const QString a2 = QStringLiteral("a2 answered without usage");
    const auto est = [](const QString &text) { return CostEstimator::estimateTokens(text); };

    EXPECT_EQ(historyTokenEstimate({}), 0);
    EXPECT_EQ(historyTokenEstimate({message(user, q1), message(assistant, a1)}), est(q1) + est(a1));
    // The service counted 10,000 prompt tokens (a system text, files) and 500 out, 200 of them
    // reasoning.
    const QList<ChatMessageEntity> counted
            = {billed(message(user, q1), 10000), billed(message(assistant, a1), 500, 200)};
    EXPECT_EQ(historyTokenEstimate(counted), 10300);
    QList<ChatMessageEntity> later = counted;
    later << message(user, q2) << message(assistant, a2);
    EXPECT_EQ(historyTokenEstimate(later), 10300 + est(q2) + est(a2));
    // A failed exchange is not sent along, so it adds nothing.
    later << message(user, q2) << failed(QStringLiteral("half"), QStringLiteral("Error: dropped"));
    EXPECT_EQ(historyTokenEstimate(later), 10300 + est(q2) + est(a2));
    // Only the question's count is known (the answer was stopped): estimated from the text.
    EXPECT_EQ(historyTokenEstimate({billed(message(user, q1), 10000), message(assistant, a1)}),
              est(q1) + est(a1));

    // The chat's system prompt goes out before the history: counted from its text until the
    // service counts a request, whose figure already holds it; a blank one is not sent.
    const QString system = QStringLiteral("You are a careful translator of legal texts.");
    EXPECT_EQ(historyTokenEstimate({}, system), est(system));
    EXPECT_EQ(historyTokenEstimate({}, QStringLiteral(" \n\t")), 0);
    EXPECT_EQ(historyTokenEstimate({message(user, q1), message(assistant, a1)}, system),
              est(system) + est(q1) + est(a1));
    EXPECT_EQ(historyTokenEstimate(later, system), 10300 + est(q2) + est(a2));
}

TEST(ExchangeHistory, TheErrorTextOfAnAnswerCostsNothing)
{
    const ModelPricing pricing{0.001, 0.002};
    const QString text = QStringLiteral("Partial");
    // A length of -1 counts the whole text, while 7 and 0 count only that many leading characters.
    // The 15 characters of "PartialError: x" come to 4 tokens and the 7 of "Partial" to 2, charged
    // at the second price per 1000 tokens.
    const AnswerEstimate whole = estimateAnswer(text + QStringLiteral("Error: x"), -1, pricing);
    const AnswerEstimate partial
            = estimateAnswer(text + QStringLiteral("Error: x"), text.size(), pricing);
    const AnswerEstimate errorOnly = estimateAnswer(QStringLiteral("Error: x"), 0, pricing);
    EXPECT_EQ(whole.tokens, 4);
    EXPECT_EQ(partial.tokens, 2);
    EXPECT_DOUBLE_EQ(partial.cost, 2 * 0.002 / 1000);
    EXPECT_EQ(errorOnly.tokens, 0);
    EXPECT_EQ(errorOnly.cost, 0.0);
}

} // namespace
} // namespace orvanto
