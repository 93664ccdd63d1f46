#include "presentation/bridge/usage_log_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace orvanto {
namespace {

MessageSummary message(std::uint64_t id, std::uint64_t session = 1, double cost = 0.001)
{
    MessageSummary summary;
    summary.id = id;
    summary.timestampMs = QDateTime(QDate(2025, 1, 5), QTime(10, 0))
                                  .addSecs(qint64(id) * 60)
                                  .toMSecsSinceEpoch();
    summary.estimatedCost = cost;
    summary.sessionId = session;
    return summary;
}

QList<MessageSummary> messages(std::initializer_list<std::uint64_t> ids)
{
    QList<MessageSummary> list;
    for (const std::uint64_t id : ids)
        list.append(message(id));
    return list;
}

const QHash<std::uint64_t, UsageSession> sessions{
        {1, {QStringLiteral("openai"), QStringLiteral("gpt-4o"), QStringLiteral("Sorting")}}};

QList<qint64> idsOf(const UsageLogModel &model)
{
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.data(model.index(row), UsageLogModel::MessageIdRole).toLongLong());
    return ids;
}

// Each change of the list turns into row inserts and removals of just the rows that differ; the
// model never resets, so the log keeps its delegates and scroll position.
TEST(UsageLogModel, MergesNewListsRowByRow)
{
    UsageLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.sync(messages({1, 2, 3, 4, 5}), sessions);
    EXPECT_EQ(idsOf(model), (QList<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(inserted.count(), 1);

    // A refresh after two more messages: one insert at the end, nothing else.
    inserted.clear();
    model.sync(messages({1, 2, 3, 4, 5, 6, 7}), sessions);
    EXPECT_EQ(idsOf(model), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 5);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 6);
    EXPECT_EQ(removed.count(), 0);

    // A filter: runs of rows go, others come, in between rows stay.
    inserted.clear();
    model.sync(messages({2, 3, 6, 8, 9}), sessions);
    EXPECT_EQ(idsOf(model), (QList<qint64>{2, 3, 6, 8, 9}));
    EXPECT_EQ(removed.count(), 3);  // {1}, {4, 5}, {7}
    EXPECT_EQ(inserted.count(), 1); // {8, 9}

    model.sync({}, sessions);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 0);
}

TEST(UsageLogModel, TheSameListCostsNothing)
{
    UsageLogModel model;
    const QList<MessageSummary> list = messages({1, 2, 3});
    model.sync(list, sessions);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.sync(list, sessions); // the loading state carries the same list
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
}

TEST(UsageLogModel, RowsShowProviderModelCostAndAOneLinePreview)
{
    UsageLogModel model;
    model.setPreviewSource([](std::uint64_t id) {
        return id == 2 ? QStringLiteral("first line\nsecond\tline") + QString(1000, u'x')
                       : QStringLiteral("message %1").arg(id);
    });
    QList<MessageSummary> list;
    list.append(message(1));
    MessageSummary orphan = message(2, 0);
    orphan.estimatedCost.reset();
    list.append(orphan);
    list.append(message(3, 42)); // a session that is gone
    model.sync(list, sessions);

    const auto at = [&](int row, int role) { return model.data(model.index(row), role); };
    EXPECT_EQ(at(0, UsageLogModel::ProviderRole).toString(), "openai");
    EXPECT_EQ(at(0, UsageLogModel::ModelRole).toString(), "gpt-4o");
    EXPECT_DOUBLE_EQ(at(0, UsageLogModel::CostRole).toDouble(), 0.001);
    EXPECT_EQ(at(1, UsageLogModel::ProviderRole).toString(), "unknown");
    EXPECT_EQ(at(1, UsageLogModel::ModelRole).toString(), "unknown");
    EXPECT_EQ(at(1, UsageLogModel::CostRole).toDouble(), 0.0);
    const QString preview = at(1, UsageLogModel::PreviewRole).toString();
    EXPECT_TRUE(preview.startsWith("first line second line"));
    EXPECT_EQ(preview.size(), UsageLogModel::previewLength);
    EXPECT_EQ(at(2, UsageLogModel::ProviderRole).toString(), "unknown");
    EXPECT_EQ(at(0, UsageLogModel::SentAtRole).toDateTime(),
              QDateTime(QDate(2025, 1, 5), QTime(10, 1)));
    EXPECT_EQ(at(0, UsageLogModel::PreviewRole).toString(), "message 1");
    EXPECT_EQ(at(0, UsageLogModel::CostKindRole).toString(), "estimated");
    EXPECT_EQ(at(0, UsageLogModel::ChatTitleRole).toString(), "Sorting");
    EXPECT_EQ(at(0, UsageLogModel::SessionIdRole).toLongLong(), 1);
    EXPECT_EQ(at(2, UsageLogModel::SessionIdRole).toLongLong(), 0) << "its chat is gone";
    EXPECT_EQ(at(1, UsageLogModel::CostKindRole).toString(), "") << "no tokens, nothing to count";
}

// A load lists numbers only: a text is read when its row is shown, once, and read afresh after
// the next load (a stored answer may have been replaced meanwhile).
TEST(UsageLogModel, ReadsTheTextsOfShownRowsOnly)
{
    UsageLogModel model;
    QList<std::uint64_t> reads;
    QString suffix;
    model.setPreviewSource([&](std::uint64_t id) {
        reads.append(id);
        return QStringLiteral("text %1%2").arg(id).arg(suffix);
    });
    QList<MessageSummary> list;
    for (std::uint64_t id = 1; id <= 5000; ++id)
        list.append(message(id));
    model.sync(list, sessions);
    EXPECT_TRUE(reads.isEmpty());

    const auto preview = [&](int row) {
        return model.data(model.index(row), UsageLogModel::PreviewRole).toString();
    };
    EXPECT_EQ(preview(4000), "text 4001");
    EXPECT_EQ(preview(4000), "text 4001");
    EXPECT_EQ(preview(0), "text 1");
    EXPECT_EQ(reads, (QList<std::uint64_t>{4001, 1}));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    suffix = QStringLiteral(" (replaced)");
    list.append(message(5001));
    model.sync(list, sessions);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(preview(4000), "text 4001 (replaced)");
}

// Deleted chats keep a row each (per day, provider and model) after the messages, and the rows
// stay consistent while messages come and go in front of them.
TEST(UsageLogModel, LedgerRowsFollowTheMessagesAndSayWhatWasRemoved)
{
    UsageLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    SpendLedgerEntity deleted;
    deleted.day = QStringLiteral("2025-01-04");
    deleted.provider = QStringLiteral("gemini");
    deleted.model = QStringLiteral("gemini-pro");
    deleted.reason = spendreason::deletedChat;
    deleted.cost = 0.25;
    deleted.tokens = 40;
    deleted.messages = 3;
    const QList<SpendLedgerEntity> ledger{deleted};

    model.sync(messages({1, 2}), sessions, ledger);
    ASSERT_EQ(model.rowCount(), 3);
    const auto at = [&](int row, int role) { return model.data(model.index(row), role); };
    EXPECT_EQ(at(2, UsageLogModel::PreviewRole).toString(), "deleted chat · 3 messages");
    EXPECT_EQ(at(2, UsageLogModel::ProviderRole).toString(), "gemini");
    EXPECT_EQ(at(2, UsageLogModel::ModelRole).toString(), "gemini-pro");
    EXPECT_DOUBLE_EQ(at(2, UsageLogModel::CostRole).toDouble(), 0.25);
    EXPECT_EQ(at(2, UsageLogModel::SentAtRole).toDateTime(), QDate(2025, 1, 4).startOfDay());
    EXPECT_EQ(at(2, UsageLogModel::CostKindRole).toString(), "removed");

    QSignalSpy counted(&model, &UsageLogModel::countChanged);
    model.sync(messages({2, 3, 4}), sessions, ledger);
    EXPECT_EQ(idsOf(model), (QList<qint64>{2, 3, 4, 0}));
    EXPECT_EQ(at(3, UsageLogModel::PreviewRole).toString(), "deleted chat · 3 messages");
    model.sync(messages({2, 3, 4}), sessions, {});
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(counted.count(), 2);
}

} // namespace
} // namespace orvanto
