#include "bloc_test_support.h"

#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/usage_bloc.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvanto {
namespace {

using test::waitForIdle;

QDateTime local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

QDateTime midnight(int year, int month, int day)
{
    return QDate(year, month, day).startOfDay();
}

class UsageBlocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = ObjectBoxStore::openStore(dir.path());
        openai = session("openai", "gpt-4o");
        gemini = session("gemini", "gemini-pro");
        // In id order; the costs are binary fractions so that sums are exact.
        message("before", openai, local(2026, 3, 9, 23, 59), 0.5);
        message("first day", gemini, local(2026, 3, 10, 0, 0), 0.25);
        message("late", openai, local(2026, 3, 10, 23, 30), 1.0);
        message("orphan", 0, local(2026, 3, 11, 12, 0), 2.0);
        message("no cost", openai, local(2026, 3, 11, 13, 0), std::nullopt);
        message("next day", gemini, local(2026, 3, 12, 0, 10), 4.0);
        message("lost session", 999, local(2026, 3, 12, 9, 0), 8.0);
        bloc = std::make_unique<UsageBloc>(*store);
        QObject::connect(bloc.get(), &BlocBase::stateChanged,
                         [this] { states.append(bloc->state()); });
    }

    std::uint64_t session(const char *provider, const char *model)
    {
        ChatSessionEntity entity;
        entity.selectedProvider = QString::fromLatin1(provider);
        entity.selectedModel = QString::fromLatin1(model);
        return store->box<ChatSessionEntity>().put(entity);
    }

    void message(const char *content, std::uint64_t sessionId, const QDateTime &at,
                 std::optional<double> cost)
    {
        ChatMessageEntity entity;
        entity.content = QString::fromLatin1(content);
        entity.role = QStringLiteral("user");
        entity.timestamp = at;
        entity.estimatedCost = cost;
        entity.estimatedTokens = 3;
        entity.session.setTargetId(sessionId);
        store->box<ChatMessageEntity>().put(entity);
    }

    const UsageState &load(LoadUsage event)
    {
        bloc->add(std::move(event));
        waitForIdle(*bloc);
        return bloc->state();
    }

    // The listed messages' texts, read by their ids as the log reads them.
    [[nodiscard]] QStringList contents(const UsageState &state) const
    {
        QStringList result;
        for (const MessageSummary &item : state.items()) {
            const std::optional<ChatMessageEntity> message
                    = store->box<ChatMessageEntity>().get(item.id);
            result.append(message ? message->content : QStringLiteral("(gone)"));
        }
        return result;
    }

    QTemporaryDir dir;
    std::unique_ptr<ObjectBoxStore> store;
    std::uint64_t openai = 0;
    std::uint64_t gemini = 0;
    std::unique_ptr<UsageBloc> bloc;
    QList<UsageState> states;
};

TEST_F(UsageBlocTest, AnUnfilteredLoadSumsEverythingInOrderOfFirstAppearance)
{
    const UsageState &state = load({});
    ASSERT_EQ(states.size(), 2);
    EXPECT_TRUE(states.at(0).isLoading());
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(contents(state),
              QStringList({"before", "first day", "late", "orphan", "no cost", "next day",
                           "lost session"}));
    using Entries = QList<QPair<QString, double>>;
    EXPECT_EQ(state.costByProvider().entries(),
              Entries({{"openai", 1.5}, {"gemini", 4.25}, {"unknown", 10.0}}));
    EXPECT_EQ(state.costByModel().entries(),
              Entries({{"gpt-4o", 1.5}, {"gemini-pro", 4.25}, {"unknown", 10.0}}));
    EXPECT_EQ(state.dailyCost().entries(),
              Entries({{"2026-03-09", 0.5},
                       {"2026-03-10", 1.25},
                       {"2026-03-11", 2.0},
                       {"2026-03-12", 12.0}}))
            << "23:30 counts for its own local day; a message without cost still makes its key";
    EXPECT_EQ(state.totalTokens(), 21);
    EXPECT_EQ(state.sessions().size(), 2);

    const UsageState again = load({});
    EXPECT_EQ(again.costByProvider().entries(), state.costByProvider().entries());
    EXPECT_EQ(again.dailyCost().entries(), state.dailyCost().entries());
}

TEST_F(UsageBlocTest, FiltersKeepWholeLocalDaysAndExactProviders)
{
    struct Case
    {
        const char *name;
        LoadUsage event;
        QStringList expected;
    };
    const QList<Case> cases = {
            {"one day holds that day",
             {midnight(2026, 3, 10), midnight(2026, 3, 10), {}},
             {"first day", "late"}},
            {"the last day is included whole",
             {midnight(2026, 3, 10), midnight(2026, 3, 11), {}},
             {"first day", "late", "orphan", "no cost"}},
            {"start only", {midnight(2026, 3, 12), {}, {}}, {"next day", "lost session"}},
            {"end only", {{}, midnight(2026, 3, 9), {}}, {"before"}},
            {"provider", {{}, {}, {"gemini"}}, {"first day", "next day"}},
            {"two providers",
             {{}, {}, {"gemini", "openai"}},
             {"before", "first day", "late", "no cost", "next day"}},
            {"provider is case-sensitive", {{}, {}, {"OpenAI"}}, {}},
            {"dates then provider",
             {midnight(2026, 3, 10), midnight(2026, 3, 11), {"openai"}},
             {"late", "no cost"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UsageState &state = load(c.event);
        EXPECT_EQ(contents(state), c.expected);
        EXPECT_EQ(state.start(), c.event.start);
        EXPECT_EQ(state.end(), c.event.end);
        EXPECT_EQ(state.providers(), c.event.providers);
        if (!c.event.providers.isEmpty()) {
            EXPECT_LE(state.costByProvider().size(), c.event.providers.size());
            EXPECT_FALSE(state.costByProvider().contains(QStringLiteral("unknown")));
        }
    }

    const UsageState &cleared = load({});
    EXPECT_EQ(cleared.items().size(), 7);
    EXPECT_FALSE(cleared.start());
    EXPECT_FALSE(cleared.end());
    EXPECT_TRUE(cleared.providers().isEmpty());
}

TEST_F(UsageBlocTest, ADeletedChatStillCountsOnItsDaysUnderItsProviderAndModel)
{
    const UsageState before = load({});
    ASSERT_TRUE(store->removeSession(gemini));

    const UsageState &after = load({});
    EXPECT_EQ(contents(after),
              QStringList({"before", "late", "orphan", "no cost", "lost session"}));
    EXPECT_DOUBLE_EQ(after.totalCost(), before.totalCost());
    EXPECT_EQ(after.totalTokens(), before.totalTokens());
    EXPECT_DOUBLE_EQ(after.costByProvider().value("gemini"), 4.25);
    EXPECT_DOUBLE_EQ(after.costByModel().value("gemini-pro"), 4.25);
    for (const auto &[day, cost] : before.dailyCost().entries()) {
        SCOPED_TRACE(day.toStdString());
        EXPECT_DOUBLE_EQ(after.dailyCost().value(day), cost);
    }
    ASSERT_EQ(after.ledger().size(), 2);
    EXPECT_EQ(after.ledger().at(0).reason, QString(spendreason::deletedChat));

    struct Case
    {
        const char *name;
        LoadUsage event;
        double total;
        qsizetype ledgerEntries;
    };
    const QList<Case> cases = {
            {"its provider", {{}, {}, {"gemini"}}, 4.25, 2},
            {"another provider", {{}, {}, {"openai"}}, 1.5, 0},
            {"one of its days", {midnight(2026, 3, 12), midnight(2026, 3, 12), {}}, 12.0, 1},
            {"a day before it", {{}, midnight(2026, 3, 9), {}}, 0.5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UsageState &state = load(c.event);
        EXPECT_DOUBLE_EQ(state.totalCost(), c.total);
        EXPECT_EQ(state.ledger().size(), c.ledgerEntries);
    }
}

// A total must say how much of it the services billed, how much is estimated and how many
// messages have no price; the money splits into prompts, cached prompt tokens and answers.
TEST_F(UsageBlocTest, TotalsSayWhatIsBilledEstimatedOrUnpricedAndWhatItPaidFor)
{
    QTemporaryDir freshDir;
    auto fresh = ObjectBoxStore::openStore(freshDir.path());
    ChatSessionEntity chat;
    chat.selectedProvider = QStringLiteral("openai");
    chat.selectedModel = QStringLiteral("gpt-4.1"); // $2.00 in, $0.50 cached, $8.00 out
    chat.title = QStringLiteral("Caching");
    const std::uint64_t priced = fresh->box<ChatSessionEntity>().put(chat);
    chat.id = 0;
    chat.selectedModel = QStringLiteral("no-such-model");
    chat.title = QStringLiteral("Unpriced");
    const std::uint64_t unpriced = fresh->box<ChatSessionEntity>().put(chat);
    const auto put
            = [&](std::uint64_t sessionId, bool fromUser, std::optional<std::int64_t> billedTokens,
                  std::optional<double> billedCost, std::optional<double> estimatedCost,
                  std::optional<std::int64_t> cachedTokens = {}) {
                  ChatMessageEntity message;
                  message.role = fromUser ? QStringLiteral("user") : QStringLiteral("assistant");
                  message.timestamp = local(2026, 3, 10, 12, 0);
                  message.estimatedTokens = 10;
                  message.estimatedCost = estimatedCost;
                  message.billedTokens = billedTokens;
                  message.billedCost = billedCost;
                  message.cachedTokens = cachedTokens;
                  message.session.setTargetId(sessionId);
                  fresh->box<ChatMessageEntity>().put(message);
              };
    // 10,000 prompt tokens, 8,000 of them cached: 2,000 x $2 + 8,000 x $0.50 per million.
    put(priced, true, 10000, 0.008, 0.02, 8000);
    put(priced, false, 500, 0.004, 0.001);
    put(priced, true, std::nullopt, std::nullopt, 0.25); // no usage reported: an estimate
    put(unpriced, true, 100, std::nullopt, std::nullopt);
    put(unpriced, false, 40, std::nullopt, std::nullopt);

    UsageBloc usage(*fresh);
    usage.add(LoadUsage{});
    waitForIdle(usage);
    const UsageState &state = usage.state();
    EXPECT_DOUBLE_EQ(state.totalCost(), 0.262);
    EXPECT_DOUBLE_EQ(state.totalSplit().billed, 0.012);
    EXPECT_DOUBLE_EQ(state.totalSplit().estimated, 0.25);
    EXPECT_EQ(state.totalSplit().unpriced, 2);
    EXPECT_EQ(state.totalSplit().messages, 5);
    EXPECT_NEAR(state.parts().input, 0.004 + 0.25, 1e-12);
    EXPECT_NEAR(state.parts().cachedInput, 0.004, 1e-12) << "the cached share of $0.008";
    EXPECT_DOUBLE_EQ(state.parts().output, 0.004);

    ASSERT_EQ(state.costByModel().keys(), QStringList({"gpt-4.1", "no-such-model"}));
    ASSERT_EQ(state.modelSplits().size(), 2);
    EXPECT_EQ(state.modelSplits().at(0).unpriced, 0);
    EXPECT_DOUBLE_EQ(state.modelSplits().at(0).estimated, 0.25);
    EXPECT_EQ(state.modelSplits().at(1).unpriced, 2);
    EXPECT_DOUBLE_EQ(state.modelSplits().at(1).total(), 0.0);
    EXPECT_EQ(state.sessions().value(unpriced).title, QStringLiteral("Unpriced"));

    // Removed messages keep their money, apart: the ledger does not say how it was known.
    ASSERT_TRUE(fresh->removeSession(priced));
    usage.add(LoadUsage{});
    waitForIdle(usage);
    EXPECT_DOUBLE_EQ(usage.state().totalCost(), 0.262);
    EXPECT_DOUBLE_EQ(usage.state().totalSplit().removed, 0.262);
    EXPECT_DOUBLE_EQ(usage.state().parts().removed, 0.262);
    EXPECT_EQ(usage.state().totalSplit().unpriced, 2);
}

TEST_F(UsageBlocTest, AnEmptyStoreGivesEmptyResults)
{
    QTemporaryDir emptyDir;
    auto emptyStore = ObjectBoxStore::openStore(emptyDir.path());
    UsageBloc emptyBloc(*emptyStore);
    emptyBloc.add(LoadUsage{});
    waitForIdle(emptyBloc);
    EXPECT_TRUE(emptyBloc.state().items().isEmpty());
    EXPECT_TRUE(emptyBloc.state().costByProvider().isEmpty());
    EXPECT_TRUE(emptyBloc.state().costByModel().isEmpty());
    EXPECT_TRUE(emptyBloc.state().dailyCost().isEmpty());
    EXPECT_FALSE(emptyBloc.state().error());
}

} // namespace
} // namespace orvanto
