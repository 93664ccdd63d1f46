#include "presentation/bridge/markdown_block_model.h"
#include "presentation/bridge/role_text_feed.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QStandardItemModel>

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

// A long text reaches the view a share at a time, whatever arrives meanwhile: once all shares
// are out, the rows are the document's blocks, in order, as after a plain parse.
TEST(MarkdownBlockModel, ALongTextIsHandedOverInSharesThatEndAsTheWholeText)
{
    QString longText;
    for (int i = 0; i < 1500; ++i)
        longText += QStringLiteral("Paragraph %1\n\n").arg(i);
    const QString wideText = QStringLiteral("word ").repeated(20000);
    struct Case
    {
        const char *name;
        QString first;
        // What follows while shares are still out: a fragment, or a whole new text.
        QString appended;
        QString replacement;
    };
    const Case cases[] = {
            {"many blocks", longText, {}, {}},
            {"many characters", wideText + QStringLiteral("\n\n") + wideText, {}, {}},
            {"a fragment while building", longText, QStringLiteral("tail\n\n- item"), {}},
            {"a shorter text while building", longText, {}, QStringLiteral("# Short\n\ntext")},
            {"a longer text while building", longText, {}, longText + longText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownBlockModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setText(c.first);
        EXPECT_TRUE(model.building());
        EXPECT_GT(model.rowCount(), 0);
        EXPECT_LT(size_t(model.rowCount()), model.document().blocks().size());
        QCoreApplication::processEvents();
        if (!c.appended.isEmpty())
            model.appendText(c.appended);
        if (!c.replacement.isEmpty())
            model.setText(c.replacement);
        QEventLoop shares;
        QObject::connect(&model, &MarkdownBlockModel::countChanged, &shares, [&] {
            if (!model.building())
                shares.quit();
        });
        if (model.building())
            shares.exec();

        MarkdownDocument whole;
        static_cast<void>(whole.setText(model.text()));
        ASSERT_EQ(size_t(model.rowCount()), whole.blocks().size());
        for (int row = 0; row < model.rowCount(); ++row) {
            ASSERT_EQ(model.data(model.index(row), MarkdownBlockModel::BlockRole).toMap(),
                      MarkdownBlockModel::blockToMap(whole.blocks()[size_t(row)]))
                    << "row " << row;
        }
    }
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

TEST(MarkdownBlockModel, StreamingKeepsTheCursorApartFromTheText)
{
    const QString cursor = QStringLiteral(" \u2588");
    MarkdownBlockModel model;
    QSignalSpy empty(&model, &MarkdownBlockModel::emptyChanged);
    EXPECT_TRUE(model.isEmpty());

    model.setStreaming(true);
    model.setMarkdown(QStringLiteral("```cpp\nint x"));
    EXPECT_EQ(empty.size(), 1);
    EXPECT_FALSE(model.isEmpty());
    EXPECT_EQ(model.text(), QStringLiteral("```cpp\nint x"));
    EXPECT_EQ(model.suffix(), cursor);
    // The cursor stands inside the open code block, after its last character.
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(
            model.data(model.index(0), MarkdownBlockModel::CodeRole).toString().endsWith(cursor));

    // Growing while streaming parses only the addition: one change of the last row.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setMarkdown(QStringLiteral("```cpp\nint x = 1;"));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(reset.isEmpty());

    // The end of the stream takes the cursor away; a stored text that ends with it keeps it out of
    // the Markdown as well.
    model.setStreaming(false);
    EXPECT_TRUE(model.suffix().isEmpty());
    model.setMarkdown(QStringLiteral("Stopped here") + cursor);
    EXPECT_EQ(model.text(), QStringLiteral("Stopped here"));
    EXPECT_EQ(model.suffix(), cursor);
    EXPECT_EQ(model.markdown(), QStringLiteral("Stopped here") + cursor);

    model.setMarkdown(QString());
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(empty.size(), 2);
}

TEST(MarkdownBlockModel, ANamedRowOfAListModelIsReadAgainWhenItChanges)
{
    QStandardItemModel list;
    constexpr int contentRole = Qt::UserRole + 1;
    constexpr int otherRole = Qt::UserRole + 2;
    list.setItemRoleNames({{contentRole, "content"}, {otherRole, "other"}});
    for (const char *text : {"first", "second"}) {
        auto *item = new QStandardItem;
        item->setData(QString::fromUtf8(text), contentRole);
        list.appendRow(item);
    }

    MarkdownBlockModel model;
    QSignalSpy markdown(&model, &MarkdownBlockModel::markdownChanged);
    model.setSourceRow(1);
    model.setSourceModel(&list);
    EXPECT_EQ(model.markdown(), QStringLiteral("second"));

    // A text given directly does not override the row.
    model.setMarkdown(QStringLiteral("ignored"));
    EXPECT_EQ(model.markdown(), QStringLiteral("second"));

    // Its row changing is read again, incrementally when it grows; other rows and roles are not.
    list.item(1)->setData(QStringLiteral("second, longer"), contentRole);
    EXPECT_EQ(model.markdown(), QStringLiteral("second, longer"));
    EXPECT_EQ(model.data(model.index(0), MarkdownBlockModel::RichTextRole).toString(),
              QStringLiteral("second, longer"));
    const qsizetype reads = markdown.size();
    list.item(0)->setData(QStringLiteral("first, changed"), contentRole);
    list.item(1)->setData(42, otherRole);
    EXPECT_EQ(markdown.size(), reads);

    // The delegate moving to another row (a row inserted above it) follows that row.
    model.setSourceRow(0);
    EXPECT_EQ(model.markdown(), QStringLiteral("first, changed"));

    // A row out of range or a role the list does not have leaves the text as it was.
    model.setSourceRow(5);
    EXPECT_EQ(model.markdown(), QStringLiteral("first, changed"));
    model.setSourceRow(0);
    model.setSourceRole(QStringLiteral("missing"));
    EXPECT_EQ(model.markdown(), QStringLiteral("first, changed"));

    // Without a list the text is given directly again.
    model.setSourceModel(nullptr);
    model.setMarkdown(QStringLiteral("direct"));
    EXPECT_EQ(model.markdown(), QStringLiteral("direct"));
}

TEST(MarkdownBlockModel, AGrowingLastBlockAnnouncesOnlyItsTextRoles)
{
    MarkdownBlockModel model;
    model.setText(QStringLiteral("Intro.\n\n```cpp\nint a;"));
    ASSERT_EQ(model.rowCount(), 2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const auto rolesOf = [&](qsizetype i) { return changed[i][2].value<QList<int>>(); };
    const QList<int> textRoles{MarkdownBlockModel::RichTextRole, MarkdownBlockModel::CodeRole};

    // More lines of the open code block: its text only.
    model.appendText(QStringLiteral("\nint b;"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(rolesOf(0), textRoles);

    // The fence's language is part of what the block is: changing it (a whole new text) is a
    // change of the whole row.
    changed.clear();
    model.setText(QStringLiteral("Intro.\n\n```py\nint a;\nint b;"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(rolesOf(0).isEmpty());

    // A paragraph that turns into a heading changes what the block is.
    MarkdownBlockModel heading;
    heading.setText(QStringLiteral("Title"));
    QSignalSpy headingChanged(&heading, &QAbstractItemModel::dataChanged);
    heading.appendText(QStringLiteral(" words"));
    ASSERT_EQ(headingChanged.size(), 1);
    EXPECT_EQ(headingChanged[0][2].value<QList<int>>(), textRoles);
    heading.appendText(QStringLiteral("\n==="));
    ASSERT_EQ(headingChanged.size(), 2);
    EXPECT_TRUE(headingChanged[1][2].value<QList<int>>().isEmpty());
    EXPECT_EQ(heading.data(heading.index(0), MarkdownBlockModel::KindRole).toString(), "heading");
}

TEST(RoleTextFeed, WritesItsRowsTextIntoTheTargetWhenTheRowChanges)
{
    MarkdownBlockModel model;
    model.setText(QStringLiteral("First.\n\nSecond"));
    QObject target;
    target.setProperty("text", QStringLiteral("as bound"));
    RoleTextFeed feed;
    feed.setRole(QStringLiteral("richText"));
    feed.setTarget(&target);
    feed.setRow(1);
    feed.setModel(&model);
    // The first text is the item's own binding's.
    EXPECT_EQ(target.property("text").toString(), QStringLiteral("as bound"));

    model.appendText(QStringLiteral(" grows"));
    EXPECT_EQ(target.property("text").toString(), QStringLiteral("Second grows"));

    // Another row's change, or a role it does not feed, leaves the target alone.
    target.setProperty("text", QStringLiteral("untouched"));
    QStandardItemModel list;
    list.setItemRoleNames({{Qt::UserRole, "richText"}, {Qt::UserRole + 1, "other"}});
    list.appendRow(new QStandardItem);
    list.appendRow(new QStandardItem);
    feed.setModel(&list);
    list.item(0)->setData(QStringLiteral("row 0"), Qt::UserRole);
    list.item(1)->setData(QStringLiteral("other role"), Qt::UserRole + 1);
    EXPECT_EQ(target.property("text").toString(), QStringLiteral("untouched"));
    list.item(1)->setData(QStringLiteral("row 1"), Qt::UserRole);
    EXPECT_EQ(target.property("text").toString(), QStringLiteral("row 1"));

    // Without a model or once the target is gone, nothing is written and nothing breaks.
    feed.setModel(nullptr);
    list.item(1)->setData(QStringLiteral("after"), Qt::UserRole);
    EXPECT_EQ(target.property("text").toString(), QStringLiteral("row 1"));
    feed.setModel(&list);
    {
        QObject shortLived;
        feed.setTarget(&shortLived);
    }
    list.item(1)->setData(QStringLiteral("target gone"), Qt::UserRole);
}

} // namespace
} // namespace orvanto
