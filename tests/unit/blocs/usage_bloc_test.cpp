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
            {"provider", {{}, {}, QStringLiteral("gemini")}, {"first day", "next day"}},
            {"provider is case-sensitive", {{}, {}, QStringLiteral("OpenAI")}, {}},
            {"dates then provider",
             {midnight(2026, 3, 10), midnight(2026, 3, 11), QStringLiteral("openai")},
             {"late", "no cost"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UsageState &state = load(c.event);
        EXPECT_EQ(contents(state), c.expected);
        EXPECT_EQ(state.start(), c.event.start);
        EXPECT_EQ(state.end(), c.event.end);
        EXPECT_EQ(state.provider(), c.event.provider);
        if (c.event.provider) {
            EXPECT_LE(state.costByProvider().size(), 1);
            EXPECT_FALSE(state.costByProvider().contains(QStringLiteral("unknown")));
        }
    }

    const UsageState &cleared = load({});
    EXPECT_EQ(cleared.items().size(), 7);
    EXPECT_FALSE(cleared.start());
    EXPECT_FALSE(cleared.end());
    EXPECT_FALSE(cleared.provider());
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
            {"its provider", {{}, {}, QStringLiteral("gemini")}, 4.25, 2},
            {"another provider", {{}, {}, QStringLiteral("openai")}, 1.5, 0},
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
