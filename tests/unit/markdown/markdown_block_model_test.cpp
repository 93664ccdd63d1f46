#include "presentation/bridge/markdown_block_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace orvanto {
namespace {

struct Recorded
{
    QList<QList<QVariant>> inserted;
    QList<QList<QVariant>> removed;
    QList<QList<QVariant>> changed;
    bool reset = false;
};

TEST(MarkdownBlockModel, StreamedFragmentsTouchOnlyTheLastRow)
{
    MarkdownBlockModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setText(QStringLiteral("# Title\n\nFirst paragraph.\n\nSecond"));
    ASSERT_EQ(model.rowCount(), 3);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.appendText(QStringLiteral(" paragraph grows"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
    EXPECT_TRUE(inserted.isEmpty());

    // A new block is one inserted row after the others.
    model.appendText(QStringLiteral(".\n\n- item"));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 3);
    EXPECT_EQ(inserted[0][2].toInt(), 3);
    EXPECT_EQ(model.data(model.index(3), MarkdownBlockModel::KindRole).toString(), "listItem");
    EXPECT_EQ(model.data(model.index(3), MarkdownBlockModel::MarkerRole).toString(), "\u2022");

    // Setting `text` to a longer text that starts with the old one parses only the addition.
    changed.clear();
    inserted.clear();
    model.setText(model.text() + QStringLiteral(" two"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(model.data(model.index(3), MarkdownBlockModel::RichTextRole).toString(), "item two");

    // The cursor is one more change of the last row.
    changed.clear();
    model.setSuffix(QStringLiteral(" \u2588"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);

    // A different text replaces the rows that differ.
    model.setText(QStringLiteral("# Title\n\nOther"));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_TRUE(reset.isEmpty());
    EXPECT_EQ(model.count(), 2);
}

TEST(MarkdownBlockModel, BlocksReachQmlAsMaps)
{
    MarkdownBlockModel model;
    model.setText(QStringLiteral("> quoted\n\n| a | b |\n|---|--:|\n| 1 | 2 |"));
    const QVariantMap quote = model.get(0);
    EXPECT_EQ(quote.value("kind").toString(), "quote");
    const QVariantList children = quote.value("children").toList();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0].toMap().value("richText").toString(), "quoted");

    const QVariantMap table = model.get(1);
    EXPECT_EQ(table.value("alignments").toStringList(), QStringList({"", "right"}));
    const QVariantList rows = table.value("rows").toList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toStringList(), QStringList({"1", "2"}));
    EXPECT_TRUE(model.get(2).isEmpty());

    // Changing the link colour renders the text again with it.
    model.setText(QStringLiteral("[x](y)"));
    model.setLinkColor(QColor(QStringLiteral("#112233")));
    EXPECT_TRUE(model.get(0).value("richText").toString().contains("color:#112233"));
}

} // namespace
} // namespace orvanto
