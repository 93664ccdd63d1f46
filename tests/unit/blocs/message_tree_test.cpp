// The branches read from the stored links: chats from before branches, links that name what is
// gone or loop, and parents stored after their children.
#include "presentation/blocs/message_tree.h"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// Messages with ids from 1; a link of -1 is "not stored", as in a chat from before branches.
QList<ChatMessageEntity> chat(const QList<qint64> &links)
{
    QList<ChatMessageEntity> messages;
    for (qsizetype i = 0; i < links.size(); ++i) {
        ChatMessageEntity message;
        message.id = std::uint64_t(i + 1);
        if (links.at(i) >= 0)
            message.parentId = std::uint64_t(links.at(i));
        messages.append(message);
    }
    return messages;
}

QList<std::uint64_t> ids(const QList<ChatMessageEntity> &messages, const QList<qsizetype> &at)
{
    QList<std::uint64_t> result;
    for (const qsizetype i : at)
        result.append(messages.at(i).id);
    return result;
}

TEST(MessageTree, TheBranchOnScreenFollowsTheLinks)
{
    const struct
    {
        const char *name;
        QList<qint64> links;
        std::uint64_t leaf;
        QList<std::uint64_t> path;
    } cases[] = {
            {"a chat from before branches reads as one line", {-1, -1, -1, -1}, 0, {1, 2, 3, 4}},
            {"an edit of the second question", {0, 1, 2, 3, 2, 5}, 0, {1, 2, 5, 6}},
            {"the first version switched back to", {0, 1, 2, 3, 2, 5}, 4, {1, 2, 3, 4}},
            {"an edit of the first question", {0, 1, 0, 3}, 0, {3, 4}},
            {"a leaf that is gone means the newest", {0, 1, 2}, 99, {1, 2, 3}},
            {"a link to nothing reads as an old message", {0, 1, 42}, 0, {1, 2, 3}},
            {"a question moved behind a later answer", {0, 4, 3, 1}, 0, {1, 4, 2, 3}},
            {"a loop is cut, never followed for ever", {3, 1, 2}, 0, {2, 3, 1}},
            {"a message naming itself", {-1, 2}, 0, {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ChatMessageEntity> messages = chat(c.links);
        const MessageTree tree(messages);
        EXPECT_EQ(ids(messages, tree.pathTo(tree.leaf(c.leaf))), c.path);
    }
}

TEST(MessageTree, AlternativesSwitchesAndSubtrees)
{
    // q1 a1 q2 a2 q2' a2' a2'' : two versions of the second question, two answers to the second.
    const QList<ChatMessageEntity> messages = chat({0, 1, 2, 3, 2, 5, 5});
    const MessageTree tree(messages);
    EXPECT_EQ(tree.alternatives(0), 1);
    EXPECT_EQ(tree.alternatives(2), 2);
    EXPECT_EQ(tree.alternativePosition(2), 1);
    EXPECT_EQ(tree.alternativePosition(4), 2);
    EXPECT_EQ(tree.alternatives(6), 2);
    EXPECT_EQ(tree.alternativeAt(2, 1), 4);
    EXPECT_EQ(tree.alternativeAt(4, 5), 4) << "stops at the end";
    EXPECT_EQ(tree.alternativeAt(4, -1), 2);
    EXPECT_EQ(tree.newestLeafBelow(4), 6) << "a switch shows the newest answer below";
    EXPECT_EQ(tree.newestLeafBelow(2), 3);
    EXPECT_EQ(ids(messages, tree.subtree(4)), QList<std::uint64_t>({5, 6, 7}));
    EXPECT_EQ(ids(messages, tree.subtree(1)), QList<std::uint64_t>({2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(MessageTree({}).pathTo(MessageTree({}).leaf(0)).isEmpty());
}

} // namespace
} // namespace orvanto
