#include "core/utils/message_cost.h"
#include "core/utils/model_prices.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace orvanto;

namespace {

const char *sourceName(PriceSource source)
{
    switch (source) {
    case PriceSource::User:
        return "user";
    case PriceSource::List:
        return "list";
    case PriceSource::ProviderDefault:
        return "provider default";
    case PriceSource::Unpriced:
        return "unpriced";
    }
    return "?";
}

TEST(ModelPrices, VariantsAreDatesAndVersionsOnly)
{
    const struct
    {
        const char *model;
        const char *base;
        bool variant;
    } cases[] = {
            {"gpt-4o-2024-08-06", "gpt-4o", true},
            {"gpt-4-0613", "gpt-4", true},
            {"gpt-4-turbo-preview", "gpt-4-turbo", true},
            {"gemini-1.5-pro-002", "gemini-1.5-pro", true},
            {"gemini-1.5-flash-latest", "gemini-1.5-flash", true},
            {"gemini-2.5-flash-preview-05-20", "gemini-2.5-flash", true},
            {"gemini-2.0-flash-exp", "gemini-2.0-flash", true},
            {"my-model-v2.1", "my-model", true},
            // Other models that merely share a prefix.
            {"gpt-4o-mini", "gpt-4o", false},
            {"gpt-4o-audio-preview", "gpt-4o", false},
            {"gemini-1.5-flash-8b", "gemini-1.5-flash", false},
            {"gemini-2.0-flash-lite-001", "gemini-2.0-flash", false},
            {"gpt-4o2024", "gpt-4o", false},
            {"gpt-4o-", "gpt-4o", false},
            {"gpt-4o-2024-", "gpt-4o", false},
            {"gpt-4o", "gpt-4o", false},
            {"GPT-4o-2024-08-06", "gpt-4o", false},
            {"x-v", "x", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PriceBook::isVariantOf(QString::fromUtf8(c.model), QString::fromUtf8(c.base)),
                  c.variant)
                << c.model << " of " << c.base;
    }
}

ModelPriceRow userRow(const char *provider, const char *model, double input, double output)
{
    return {provider, model, {input, output, std::nullopt}, std::nullopt, {}};
}

TEST(ModelPrices, ResolvesUserThenListThenVariantsThenProviderDefault)
{
    PriceBook book({
            userRow("openai", "gpt-4o", 3.0, 12.0),
            userRow("openai", "o3-mini-2025-01-31", 1.0, 1.0),
            userRow("openai", "gpt-5", 9.0, 9.0),
            userRow("gemini", "gemini-exp-1206", 0.5, 1.5),
            userRow("custom:lab", "llama-3.1-8b", 0.2, 0.2),
    });
    book.setProviderDefault("custom:paid", {1.0, 2.0, std::nullopt});
    const struct
    {
        const char *provider;
        const char *model;
        PriceSource source;
        const char *matched;
        ModelPricing pricing;
    } cases[] = {
            // A user price overrides the list price, also for the dated variants of its model,
            // but not for an exact list row of a variant.
            {"openai", "gpt-4o", PriceSource::User, "gpt-4o", {0.003, 0.012}},
            {"openai", "gpt-4o-2024-05-13", PriceSource::List, "gpt-4o-2024-05-13", {0.005, 0.015}},
            {"openai", "gpt-4o-2099-01-01", PriceSource::User, "gpt-4o", {0.003, 0.012}},
            // The longest matching row wins; a user variant row over a shorter list row.
            {"openai", "gpt-5-mini-2025-08-07", PriceSource::List, "gpt-5-mini", {0.00025, 0.002}},
            {"openai",
             "o3-mini-2025-01-31",
             PriceSource::User,
             "o3-mini-2025-01-31",
             {0.001, 0.001}},
            {"openai", "gpt-4.1-2025-04-14", PriceSource::List, "gpt-4.1", {0.002, 0.008}},
            {"gemini", "gemini-2.5-pro", PriceSource::List, "gemini-2.5-pro", {0.00125, 0.01}},
            {"gemini", "gemini-exp-1206", PriceSource::User, "gemini-exp-1206", {0.0005, 0.0015}},
            // Claude snapshots find their model's row; a newer model of a family does not.
            {"anthropic",
             "claude-sonnet-4-5-20250929",
             PriceSource::List,
             "claude-sonnet-4-5",
             {0.003, 0.015}},
            {"anthropic",
             "claude-opus-4-1-20250805",
             PriceSource::List,
             "claude-opus-4-1",
             {0.015, 0.075}},
            {"anthropic",
             "claude-opus-4-5-20251101",
             PriceSource::List,
             "claude-opus-4-5",
             {0.005, 0.025}},
            {"anthropic",
             "claude-3-7-sonnet-latest",
             PriceSource::List,
             "claude-3-7-sonnet",
             {0.003, 0.015}},
            {"anthropic",
             "claude-sonnet-4-6",
             PriceSource::List,
             "claude-sonnet-4-6",
             {0.003, 0.015}},
            {"anthropic", "claude-opus-4-9", PriceSource::Unpriced, "", {0.0, 0.0}},
            {"anthropic", "claude-sonnet-4-9", PriceSource::Unpriced, "", {0.0, 0.0}},
            // A model of a built-in service without a row has no price; none is borrowed.
            {"gemini", "gemini-2.0-pro", PriceSource::Unpriced, "", {0.0, 0.0}},
            {"openai", "GPT-4O", PriceSource::Unpriced, "", {0.0, 0.0}},
            {"openai", "gpt-5.1-codex-max", PriceSource::Unpriced, "", {0.0, 0.0}},
            // Snapshots and aliases find their family's row by version parts only.
            {"openai", "gpt-5.1-2025-11-13", PriceSource::List, "gpt-5.1", {0.00125, 0.01}},
            {"gemini",
             "gemini-2.5-flash-lite-preview-09-2025",
             PriceSource::List,
             "gemini-2.5-flash-lite",
             {0.0001, 0.0004}},
            // List prices are the services' own: another provider with the same model id does not
            // get them, nor a user price set for another provider.
            {"custom:lab", "gpt-4o", PriceSource::ProviderDefault, "", {0.0, 0.0}},
            {"gemini", "llama-3.1-8b", PriceSource::Unpriced, "", {0.0, 0.0}},
            {"custom:lab", "llama-3.1-8b", PriceSource::User, "llama-3.1-8b", {0.0002, 0.0002}},
            {"custom:lab",
             "llama-3.1-8b-latest",
             PriceSource::User,
             "llama-3.1-8b",
             {0.0002, 0.0002}},
            {"custom:paid", "anything", PriceSource::ProviderDefault, "", {0.001, 0.002}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.provider) + " " + c.model);
        const ResolvedPrice price = book.resolve(c.provider, c.model);
        EXPECT_STREQ(sourceName(price.source), sourceName(c.source));
        EXPECT_EQ(price.matchedModel, QString::fromUtf8(c.matched));
        EXPECT_DOUBLE_EQ(price.pricing.inputPrice, c.pricing.inputPrice);
        EXPECT_DOUBLE_EQ(price.pricing.outputPrice, c.pricing.outputPrice);
        EXPECT_EQ(price.isKnown(), c.source != PriceSource::Unpriced);
        // Free means known to cost nothing: no price is not free.
        EXPECT_EQ(price.isFree(),
                  price.isKnown() && c.pricing.inputPrice == 0.0 && c.pricing.outputPrice == 0.0);
    }
}

TEST(ModelPrices, ListHasOneSourcedRowPerModelWithCoherentPrices)
{
    QSet<QString> seen;
    for (const ModelPriceRow &row : PriceBook::listPrices()) {
        const std::string id = row.modelId.toStdString();
        EXPECT_TRUE(PriceBook::isBuiltInProvider(row.providerId)) << id;
        EXPECT_FALSE(seen.contains(row.modelId)) << id;
        seen.insert(row.modelId);
        EXPECT_TRUE(row.source.startsWith(u"https://")) << id;
        EXPECT_GT(row.price.input, 0.0) << id;
        EXPECT_GE(row.price.output, row.price.input) << id;
        if (row.price.cachedInput) {
            EXPECT_LT(*row.price.cachedInput, row.price.input) << id;
        }
        // Writing to a cache costs more than plain input wherever it is billed apart.
        if (row.price.cacheWrite) {
            EXPECT_GT(*row.price.cacheWrite, row.price.input) << id;
            EXPECT_TRUE(row.price.cachedInput) << id;
        }
        if (row.longPrompt) {
            EXPECT_GT(row.longPrompt->aboveTokens, 0) << id;
            EXPECT_GT(row.longPrompt->price.input, row.price.input) << id;
            EXPECT_GE(row.longPrompt->price.output, row.price.output) << id;
        }
    }
    EXPECT_FALSE(PriceBook::listPricesAsOf().isEmpty());
}

TEST(ModelPrices, LongPromptTierStartsAboveItsThreshold)
{
    const ResolvedPrice pro = PriceBook().resolve("gemini", "gemini-2.5-pro");
    ASSERT_TRUE(pro.longPrompt);
    EXPECT_EQ(pro.forPrompt(200'000).input, 1.25);
    EXPECT_EQ(pro.forPrompt(200'001).input, 2.50);
    EXPECT_EQ(pro.forPrompt(200'001).output, 15.00);
    const ResolvedPrice flash = PriceBook().resolve("gemini", "gemini-2.5-flash");
    EXPECT_FALSE(flash.longPrompt);
    EXPECT_EQ(flash.forPrompt(900'000).input, flash.perMillion.input);
}

TEST(MessageCost, BilledFiguresWinOverEstimatesAndNothingCountsZero)
{
    const struct
    {
        std::optional<double> billed;
        std::optional<double> estimated;
        double effective;
    } costs[] = {
            {0.25, 0.5, 0.25},
            {0.0, 0.5, 0.0}, // a billed 0 is a real figure, not an absent one
            {std::nullopt, 0.5, 0.5},
            {0.25, std::nullopt, 0.25},
            {std::nullopt, std::nullopt, 0.0},
    };
    for (const auto &c : costs)
        EXPECT_EQ(effectiveCost(c.billed, c.estimated), c.effective);
    EXPECT_EQ(effectiveTokens(1234, 12), 1234);
    EXPECT_EQ(effectiveTokens(std::nullopt, 12), 12);
    EXPECT_EQ(effectiveTokens(std::nullopt, std::nullopt), 0);
}

} // namespace
