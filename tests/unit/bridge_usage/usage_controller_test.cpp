#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/usage_bloc.h"
#include "presentation/bridge/usage_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace orvanto {
namespace {

// The facade over a real store: what QML reads after each load, and the filters it hands on.
class UsageControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = ObjectBoxStore::openStore(dir.path());
        const std::uint64_t openai = session("openai", "gpt-4o");
        const std::uint64_t gemini = session("gemini", "gemini-pro");
        // Stored out of day order, so the chart has to sort its days.
        message(openai, QDateTime(QDate(2025, 3, 12), QTime(9, 0)), 0.5);
        message(gemini, QDateTime(QDate(2025, 3, 10), QTime(23, 30)), 0.25);
        message(openai, QDateTime(QDate(2025, 3, 11), QTime(8, 0)), 1.0);
        message(0, QDateTime(QDate(2025, 3, 11), QTime(9, 0)), 2.0);
    }

    std::uint64_t session(const char *provider, const char *model)
    {
        ChatSessionEntity entity;
        entity.selectedProvider = QString::fromLatin1(provider);
        entity.selectedModel = QString::fromLatin1(model);
        return store->box<ChatSessionEntity>().put(entity);
    }

    void message(std::uint64_t sessionId, const QDateTime &at, double cost)
    {
        ChatMessageEntity entity;
        entity.content = QStringLiteral("text");
        entity.role = QStringLiteral("user");
        entity.timestamp = at;
        entity.estimatedCost = cost;
        entity.estimatedTokens = 10;
        entity.session.setTargetId(sessionId);
        store->box<ChatMessageEntity>().put(entity);
    }

    static void settle(UsageController &controller)
    {
        while (controller.bloc()->pendingWork() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    static QStringList keysOf(const QVariantList &entries, const QString &name)
    {
        QStringList keys;
        for (const QVariant &entry : entries)
            keys.append(entry.toMap().value(name).toString());
        return keys;
    }

    QTemporaryDir dir;
    std::unique_ptr<ObjectBoxStore> store;
};

TEST_F(UsageControllerTest, FirstLoadStartsAtOnceWithoutFilters)
{
    UsageController controller(store.get());
    QSignalSpy states(&controller, &UsageController::stateChanged);
    settle(controller);

    EXPECT_EQ(states.count(), 2); // loading, then the result
    EXPECT_FALSE(controller.isLoading());
    EXPECT_EQ(controller.error(), QString());
    EXPECT_EQ(controller.itemCount(), 4);
    EXPECT_EQ(controller.log()->rowCount(), 4);
    // The log reads a row's text from the store when the row is shown.
    EXPECT_EQ(controller.log()
                      ->data(controller.log()->index(3), UsageLogModel::PreviewRole)
                      .toString(),
              QStringLiteral("text"));
    EXPECT_DOUBLE_EQ(controller.totalCost(), 3.75);
    EXPECT_DOUBLE_EQ(controller.totalTokens(), 40.0);
    EXPECT_EQ(keysOf(controller.costByProvider(), QStringLiteral("key")),
              (QStringList{"openai", "gemini", "unknown"}));
    EXPECT_EQ(keysOf(controller.dailyCost(), QStringLiteral("day")),
              (QStringList{"2025-03-10", "2025-03-11", "2025-03-12"}));
    EXPECT_DOUBLE_EQ(controller.dailyCost().at(1).toMap().value("value").toDouble(), 3.0);
    // QML sees null, not an invalid date, for a bound that is not set.
    EXPECT_EQ(controller.start().typeId(), QMetaType::Nullptr);
    EXPECT_EQ(controller.end().typeId(), QMetaType::Nullptr);
    EXPECT_TRUE(controller.providers().isEmpty());
}

TEST_F(UsageControllerTest, FiltersGoToTheControllerAndComeBackInTheState)
{
    UsageController controller(store.get());
    settle(controller);

    // One day, given as QML hands it over: a date at some time of that day.
    controller.load(QDateTime(QDate(2025, 3, 11), QTime(15, 0)),
                    QDateTime(QDate(2025, 3, 11), QTime(15, 0)), QStringLiteral("openai"));
    settle(controller);
    EXPECT_EQ(controller.itemCount(), 1);
    EXPECT_EQ(controller.log()->rowCount(), 1);
    EXPECT_DOUBLE_EQ(controller.totalCost(), 1.0);
    EXPECT_EQ(controller.providers(), QStringList{"openai"});
    EXPECT_EQ(controller.start().toDateTime().date(), QDate(2025, 3, 11));
    EXPECT_EQ(controller.end().toDateTime().date(), QDate(2025, 3, 11));

    // Null bounds and "" mean no filter; refresh is the same.
    controller.load(QVariant::fromValue(nullptr), QVariant(), QString());
    settle(controller);
    EXPECT_EQ(controller.itemCount(), 4);
    EXPECT_EQ(controller.start().typeId(), QMetaType::Nullptr);

    controller.load(QVariant(), QVariant(), QStringLiteral("gemini"));
    settle(controller);
    EXPECT_EQ(controller.itemCount(), 1);
    // Several providers at once, as the menu's ticks hand them over; "all" means none.
    controller.load(QVariant(), QVariant(), QStringList{"gemini", "openai"});
    settle(controller);
    EXPECT_EQ(controller.itemCount(), 3);
    EXPECT_EQ(controller.providers(), (QStringList{"gemini", "openai"}));
    controller.load(QVariant(), QVariant(), QStringList{"gemini", "all"});
    settle(controller);
    EXPECT_EQ(controller.itemCount(), 4);

    controller.load(QVariant(), QVariant(), QStringLiteral("gemini"));
    settle(controller);
    controller.refresh();
    settle(controller);
    EXPECT_EQ(controller.itemCount(), 4);
    EXPECT_TRUE(controller.providers().isEmpty());
}

// The chart gets every day of its range, those without spend at 0; the legend entries say how
// their money is known.
TEST_F(UsageControllerTest, TheChartHasEveryDayAndTheSharesTheirSplit)
{
    UsageController controller(store.get());
    settle(controller);
    controller.load(QDateTime(QDate(2025, 3, 8), QTime(0, 0)),
                    QDateTime(QDate(2025, 3, 14), QTime(0, 0)), QString());
    settle(controller);
    EXPECT_EQ(keysOf(controller.dailyCost(), QStringLiteral("day")),
              (QStringList{"2025-03-08", "2025-03-09", "2025-03-10", "2025-03-11", "2025-03-12",
                           "2025-03-13", "2025-03-14"}));
    EXPECT_DOUBLE_EQ(controller.dailyCost().at(0).toMap().value("value").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(controller.dailyCost().at(3).toMap().value("value").toDouble(), 3.0);

    const QVariantMap openai = controller.costByProvider().at(0).toMap();
    EXPECT_EQ(openai.value("key").toString(), "openai");
    EXPECT_DOUBLE_EQ(openai.value("estimated").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(openai.value("billed").toDouble(), 0.0);
    EXPECT_EQ(openai.value("messages").toInt(), 2);
    EXPECT_DOUBLE_EQ(controller.totalSplit().value("estimated").toDouble(), 3.75);
    EXPECT_DOUBLE_EQ(controller.costParts().value("input").toDouble(), 3.75);
}

// The log as a file: one row per message, with the chat, the sides of the tokens and how the
// cost is known; text that a spreadsheet would run as a formula or split is kept as text.
TEST_F(UsageControllerTest, TheLogIsExportedAsCsv)
{
    ChatSessionEntity chat;
    chat.selectedProvider = QStringLiteral("openai");
    chat.selectedModel = QStringLiteral("no-price-model");
    chat.title = QStringLiteral("=SUM(A1), \"quoted\"");
    const std::uint64_t sessionId = store->box<ChatSessionEntity>().put(chat);
    ChatMessageEntity answer;
    answer.role = QStringLiteral("assistant");
    answer.timestamp = QDateTime(QDate(2025, 3, 12), QTime(10, 0));
    answer.billedTokens = 61;
    answer.estimatedTokens = 50;
    answer.session.setTargetId(sessionId);
    store->box<ChatMessageEntity>().put(answer);

    UsageController controller(store.get());
    settle(controller);
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("usage.csv"));
    EXPECT_EQ(controller.exportCsv(QUrl::fromLocalFile(path)), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 7); // header, five messages, the empty end
    EXPECT_EQ(lines.at(0),
              "time,chat,provider,model,tokens_in,tokens_cached,tokens_out,cost_usd,"
              "figure");
    EXPECT_TRUE(lines.at(1).startsWith("2025-03-12T09:00:00")) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).endsWith(",New Chat,OpenAI,gpt-4o,10,0,,0.50000000,estimated"))
            << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(5).endsWith(",\"'=SUM(A1), \"\"quoted\"\"\",OpenAI,no-price-model,,,61,,"
                                     "unpriced"))
            << lines.at(5).toStdString();
    EXPECT_EQ(lines.at(6), QString());

    EXPECT_FALSE(
            controller.exportCsv(QUrl::fromLocalFile(out.filePath("missing/dir/x.csv"))).isEmpty());
}

TEST(UsageControllerWithoutStore, ReportsWhyItIsEmptyAndIgnoresLoads)
{
    UsageController controller(nullptr);
    EXPECT_FALSE(controller.error().isEmpty());
    EXPECT_FALSE(controller.isLoading());
    controller.load(QVariant(), QVariant(), QStringLiteral("openai"));
    controller.refresh();
    EXPECT_EQ(controller.itemCount(), 0);
    EXPECT_EQ(controller.log()->rowCount(), 0);
}

} // namespace
} // namespace orvanto
