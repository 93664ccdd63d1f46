#include "bloc_test_support.h"
#include "infrastructure/providers/anthropic/anthropic_provider.h"
#include "infrastructure/providers/gemini/gemini_provider.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "infrastructure/storage/user_prices.h"
#include "presentation/blocs/chat_bloc.h"
#include "mock_llm_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace orvanto;
using orvanto::test::waitForIdle;

namespace {

// Exchanges with the real providers against a local server that reports usage the way each
// service does; the figures stored are checked against sums worked out by hand from the price
// pages' rates.
class ChatBillingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
        store = ObjectBoxStore::openStore(dir.path());
        credentials = std::make_shared<InMemoryCredentialStore>();
        for (const char *provider : {"openai", "gemini", "anthropic"})
            credentials->write(QStringLiteral("orvanto_key_") + QLatin1String(provider),
                               QStringLiteral("sk-test"));
        keys = std::make_unique<SecureStorageService>(credentials);
        bloc = std::make_unique<ChatBloc>(
                *store, *keys,
                ProviderList{std::make_shared<OpenAIProvider>(server.baseUrl()),
                             std::make_shared<GeminiProvider>(server.baseUrl()),
                             std::make_shared<AnthropicProvider>(server.baseUrl())});
    }

    // The question and the answer of one exchange in a new session.
    QPair<ChatMessageEntity, ChatMessageEntity> exchange(const QString &provider,
                                                         const QString &model, const QString &text)
    {
        bloc->add(NewSession{provider, model});
        waitForIdle(*bloc);
        const std::uint64_t id = bloc->state().currentSession()->id;
        bloc->add(SendMessage{text, provider, model});
        waitForIdle(*bloc);
        const QList<ChatMessageEntity> stored
                = store->box<ChatSessionEntity>().get(id)->messages.toList();
        EXPECT_EQ(stored.size(), 2);
        return {stored.value(0), stored.value(1)};
    }

    QTemporaryDir dir;
    mock::MockLlmServer server;
    std::unique_ptr<ObjectBoxStore> store;
    std::shared_ptr<InMemoryCredentialStore> credentials;
    std::unique_ptr<SecureStorageService> keys;
    std::unique_ptr<ChatBloc> bloc;
};

TEST_F(ChatBillingTest, BilledCostsFollowTheServicesOwnRules)
{
    UserPrices(*store).set(QStringLiteral("openai"), QStringLiteral("lab-model"), {1.0, 2.0, 0.5});
    UserPrices(*store).set(QStringLiteral("anthropic"), QStringLiteral("claude-lab"),
                           {2.0, 10.0, 0.2, 2.5});
    const struct
    {
        const char *name;
        const char *provider;
        const char *model;
        const char *usage; // PROMPT,COMPLETION[,CACHED[,REASONING[,COST]]]
        std::optional<double> input;
        std::optional<double> output;
        std::int64_t cached;
        std::optional<std::int64_t> reasoning;
        const char *more = ""; // further instructions to the server
    } cases[] = {
            // 2,000 uncached at $2 + 8,000 cached at $0.50 + 500 out at $8: $0.012, not $0.024.
            {"gpt-4.1 with a cached history", "openai", "gpt-4.1", "10000,500,8000",
             2000 * 2.0 / 1e6 + 8000 * 0.5 / 1e6, 500 * 8.0 / 1e6, 8000, std::nullopt},
            // Reasoning tokens are inside completion_tokens: billed once.
            {"o4-mini reasoning", "openai", "o4-mini-2025-04-16", "1000,3000,0,2500",
             1000 * 1.10 / 1e6, 3000 * 4.40 / 1e6, 0, 2500},
            {"gpt-4o at today's price", "openai", "gpt-4o", "1000,1000", 1000 * 2.50 / 1e6,
             1000 * 10.0 / 1e6, 0, std::nullopt},
            {"a user price with a cache price", "openai", "lab-model", "1000,100,400",
             600 * 1.0 / 1e6 + 400 * 0.5 / 1e6, 100 * 2.0 / 1e6, 400, std::nullopt},
            // Thoughts are output; the tier is chosen by the prompt's size, whole request.
            {"gemini-2.5-pro at the threshold", "gemini", "gemini-2.5-pro", "200000,3000,0,2000",
             200000 * 1.25 / 1e6, 3000 * 10.0 / 1e6, 0, 2000},
            {"gemini-2.5-pro one token above", "gemini", "gemini-2.5-pro", "200001,3000,0,2000",
             200001 * 2.50 / 1e6, 3000 * 15.0 / 1e6, 0, 2000},
            {"gemini-2.5-pro a long prompt", "gemini", "gemini-2.5-pro", "250000,3000,0,2000",
             250000 * 2.50 / 1e6, 3000 * 15.0 / 1e6, 0, 2000},
            {"gemini-3-pro-preview a long prompt", "gemini", "gemini-3-pro-preview", "250000,1000",
             250000 * 4.0 / 1e6, 1000 * 18.0 / 1e6, 0, std::nullopt},
            // Claude: input_tokens, cache writes at 1.25 and cache reads at 0.1 times the input
            // price, each from its own count in the usage report.
            {"claude-sonnet-4-5 reading its history from the cache", "anthropic",
             "claude-sonnet-4-5-20250929", "10000,500,8000", 2000 * 3.0 / 1e6 + 8000 * 0.30 / 1e6,
             500 * 15.0 / 1e6, 8000, std::nullopt},
            {"claude-sonnet-4-5 writing the cache", "anthropic", "claude-sonnet-4-5", "10000,500",
             1000 * 3.0 / 1e6 + 9000 * 3.75 / 1e6, 500 * 15.0 / 1e6, 0, std::nullopt,
             "cache-write=9000"},
            {"claude-haiku-4-5 reading and writing", "anthropic", "claude-haiku-4-5-20251001",
             "20000,400,12000", 2000 * 1.0 / 1e6 + 12000 * 0.10 / 1e6 + 6000 * 1.25 / 1e6,
             400 * 5.0 / 1e6, 12000, std::nullopt, "cache-write=6000"},
            {"claude-opus-4-1 without the cache", "anthropic", "claude-opus-4-1-20250805",
             "1000,1000", 1000 * 15.0 / 1e6, 1000 * 75.0 / 1e6, 0, std::nullopt},
            {"a user price with a cache-write price", "anthropic", "claude-lab", "5000,100,1000",
             1000 * 2.0 / 1e6 + 1000 * 0.2 / 1e6 + 3000 * 2.5 / 1e6, 100 * 10.0 / 1e6, 1000,
             std::nullopt, "cache-write=3000"},
            {"an unpriced Claude model", "anthropic", "claude-opus-4-9", "1000,1000", std::nullopt,
             std::nullopt, 0, std::nullopt},
            // A gateway's own charge stands; split like the computed prices would be.
            {"a reported charge", "openai", "gpt-4.1", "1000,1000,0,0,0.5", 0.5 * (2.0 / 10.0),
             0.5 * (8.0 / 10.0), 0, 0},
            // No price anywhere: the tokens are kept, no money is made up.
            {"an unpriced model", "openai", "gpt-9-preview", "1000,1000", std::nullopt,
             std::nullopt, 0, std::nullopt},
            {"an unpriced model with a reported charge", "openai", "gpt-9-preview",
             "1000,1000,0,0,0.02", 0.0, 0.02, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [question, answer]
                = exchange(QString::fromUtf8(c.provider), QString::fromUtf8(c.model),
                           QStringLiteral("#mock: usage=%1 %2\nHi")
                                   .arg(QLatin1String(c.usage), QLatin1String(c.more)));
        const QStringList counts = QString::fromLatin1(c.usage).split(u',');
        EXPECT_EQ(question.billedTokens, counts.at(0).toLongLong());
        EXPECT_EQ(answer.billedTokens, counts.at(1).toLongLong());
        EXPECT_EQ(question.cachedTokens.value_or(0), c.cached);
        const QString more = QString::fromLatin1(c.more);
        EXPECT_EQ(question.cacheWriteTokens,
                  more.startsWith(u"cache-write=")
                          ? std::optional<std::int64_t>(more.mid(12).toLongLong())
                          : std::nullopt);
        EXPECT_EQ(answer.reasoningTokens, c.reasoning);
        ASSERT_EQ(question.billedCost.has_value(), c.input.has_value());
        ASSERT_EQ(answer.billedCost.has_value(), c.output.has_value());
        if (c.input) {
            EXPECT_NEAR(*question.billedCost, *c.input, 1e-12);
            EXPECT_NEAR(*answer.billedCost, *c.output, 1e-12);
        } else {
            EXPECT_FALSE(question.estimatedCost);
            EXPECT_FALSE(answer.estimatedCost);
        }
    }
}

TEST_F(ChatBillingTest, CachedInputWithoutACachePriceIsAnEstimateNotABill)
{
    // Gemini's cache price is not in the list: the input side is an upper bound, marked as such.
    const auto [question, answer]
            = exchange(QStringLiteral("gemini"), QStringLiteral("gemini-2.5-flash"),
                       QStringLiteral("#mock: usage=10000,100,8000\nHi"));
    EXPECT_EQ(question.billedTokens, 10000);
    EXPECT_EQ(question.cachedTokens, 8000);
    EXPECT_FALSE(question.billedCost);
    EXPECT_NEAR(question.estimatedCost.value_or(-1), 10000 * 0.30 / 1e6, 1e-12);
    EXPECT_NEAR(answer.billedCost.value_or(-1), 100 * 2.50 / 1e6, 1e-12);
}

TEST_F(ChatBillingTest, CacheWritesWithoutACacheWritePriceAreAnEstimateNotABill)
{
    // The user's own price for a Claude model names no cache-write price: the writes are costed
    // as plain input, which is not what the service bills.
    UserPrices(*store).set(QStringLiteral("anthropic"), QStringLiteral("claude-lab"),
                           {2.0, 10.0, 0.2});
    const auto [question, answer]
            = exchange(QStringLiteral("anthropic"), QStringLiteral("claude-lab"),
                       QStringLiteral("#mock: usage=5000,100,1000 cache-write=3000\nHi"));
    EXPECT_EQ(question.billedTokens, 5000);
    EXPECT_EQ(question.cachedTokens, 1000);
    EXPECT_FALSE(question.billedCost);
    EXPECT_NEAR(question.estimatedCost.value_or(-1), 4000 * 2.0 / 1e6 + 1000 * 0.2 / 1e6, 1e-12);
    EXPECT_NEAR(answer.billedCost.value_or(-1), 100 * 10.0 / 1e6, 1e-12);
}

TEST_F(ChatBillingTest, ImplausibleUsageFallsBackToTheMarkedEstimate)
{
    const auto [question, answer]
            = exchange(QStringLiteral("openai"), QStringLiteral("gpt-4o"),
                       QStringLiteral("#mock: usage=9223372036854775807,5\nHi"));
    EXPECT_FALSE(question.billedTokens);
    EXPECT_FALSE(answer.billedTokens);
    EXPECT_FALSE(question.billedCost);
    EXPECT_GT(question.estimatedCost.value_or(0), 0.0);
    EXPECT_LT(question.estimatedCost.value_or(1), 0.001);
}

} // namespace
