// How the store keeps a chat's branches: the parent link of each message and the chat's leaf, in
// stores written before they existed and across the writes that change them.
#include "infrastructure/storage/objectbox_model.h"
#include "infrastructure/storage/objectbox_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvanto;

namespace {

// Checks the links that turn a chat's messages into a tree, and the spending that must survive
// when part of the tree is removed. One test writes a chat under a reduced model, reopens it with
// the compiled one and adds a linked message; the other removes a branch and asks a question again
// in a new store. A parent that is not set and a parent of 0 are different states in both. The
// helper makes messages with a given cost and no parent, so each test sets the links itself.
ChatMessageEntity message(const QString &content, const QString &role, double cost)
{
    ChatMessageEntity m;
    m.content = content;
    m.role = role;
    m.estimatedTokens = 10;
    m.estimatedCost = cost;
    return m;
}

TEST(StoreBranchTest, AStoreWrittenBeforeBranchesOpensUnchangedWithoutLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The model as it was before messages had a parent and chats a leaf.
    ObjectBoxModel older = ObjectBoxModel::compiled();
    for (ObjectBoxEntity &entity : older.entities) {
        const auto drop = entity.name == "ChatMessageEntity" ? "parentId"
                : entity.name == "ChatSessionEntity"         ? "currentLeafId"
                                                             : "";
        std::erase_if(entity.properties,
                      [&](const ObjectBoxProperty &p) { return p.name == drop; });
        // Read after the erase, so that the last property id belongs to a property the older model
        // still has.
        entity.lastPropertyId = entity.properties.back().id;
    }
    StoreOptions options;
    // The options keep only a pointer, so the older model must stay alive while it is used.
    options.model = &older;
    std::uint64_t id = 0;
    {
        auto store = ObjectBoxStore::openStore(dir.path(), options);
        ChatSessionEntity session;
        session.title = QStringLiteral("from before");
        for (const char *text : {"q1", "a1", "q2", "a2"})
            session.messages.add(message(
                    QString::fromLatin1(text),
                    text[0] == 'q' ? QStringLiteral("user") : QStringLiteral("assistant"), 0.25));
        id = store->box<ChatSessionEntity>().put(session);
    }
    auto store = ObjectBoxStore::openStore(dir.path());
    const std::optional<ChatSessionEntity> session = store->box<ChatSessionEntity>().get(id);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->currentLeafId, 0u) << "no leaf stored: the newest message";
    ASSERT_EQ(session->messages.size(), 4);
    for (const ChatMessageEntity &m : session->messages)
        EXPECT_FALSE(m.parentId) << "each follows the one stored before it";

    // The chat goes on in the new model: a link is written where the program sets one.
    ChatMessageEntity edited = message(QStringLiteral("q2 again"), QStringLiteral("user"), 0.5);
    // The new question gets a1 as its parent, the message that q2 follows, which makes it an
    // alternative to q2 and not a follow-up to a2.
    edited.parentId = session->messages.at(1).id;
    ChatSessionEntity next = *session;
    next.messages.add(edited);
    next.currentLeafId = 0;
    store->box<ChatSessionEntity>().put(next);
    const QList<ChatMessageEntity> after
            = store->box<ChatSessionEntity>().get(id)->messages.toList();
    ASSERT_EQ(after.size(), 5);
    EXPECT_FALSE(after.at(3).parentId) << "the old messages stay as they were stored";
    EXPECT_EQ(after.at(4).parentId, session->messages.at(1).id);
    // Four messages at 0.25 and the edited one at 0.5 give 1.5, so saving the chat again neither
    // doubled nor lost a message's cost.
    EXPECT_DOUBLE_EQ(store->box<ChatMessageEntity>().sumCost(), 1.5);
}

TEST(StoreBranchTest, LinksAndLeavesRoundTripAndABranchLeavesWithItsSpendKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = ObjectBoxStore::openStore(dir.path());
    ChatSessionEntity session;
    session.selectedProvider = QStringLiteral("openai");
    session.selectedModel = QStringLiteral("gpt-4o");
    ChatMessageEntity root = message(QStringLiteral("q"), QStringLiteral("user"), 0.5);
    root.parentId = 0; // the first of a branch from the start, apart from "not linked"
    session.messages.add(root);
    const std::uint64_t id = store->box<ChatSessionEntity>().put(session);
    // Saving writes the new ids back into the session's own messages, so the id can be read
    // without fetching the chat.
    const std::uint64_t rootId = session.messages.at(0).id;

    ChatMessageEntity first = message(QStringLiteral("a"), QStringLiteral("assistant"), 1.0);
    first.parentId = rootId;
    ChatMessageEntity second = message(QStringLiteral("b"), QStringLiteral("assistant"), 2.0);
    second.parentId = rootId;
    ChatMessageEntity otherRoot = message(QStringLiteral("q'"), QStringLiteral("user"), 4.0);
    otherRoot.parentId = 0;
    session.messages.add(first);
    session.messages.add(second);
    session.messages.add(otherRoot);
    session.currentLeafId = session.messages.at(0).id;
    store->box<ChatSessionEntity>().put(session);

    std::optional<ChatSessionEntity> read = store->box<ChatSessionEntity>().get(id);
    ASSERT_TRUE(read);
    const QList<ChatMessageEntity> messages = read->messages.toList();
    ASSERT_EQ(messages.size(), 4);
    // Compared with an optional holding 0, since a parent that is not set must not pass for the
    // start of a branch.
    EXPECT_EQ(messages.at(0).parentId, std::optional<std::uint64_t>(0));
    EXPECT_EQ(messages.at(1).parentId, rootId);
    EXPECT_EQ(messages.at(2).parentId, rootId);
    EXPECT_EQ(messages.at(3).parentId, std::optional<std::uint64_t>(0));
    EXPECT_EQ(read->currentLeafId, rootId);

    // 0.5 + 1 + 2 + 4 = 7.5 with an empty ledger. Message costs and ledger together must keep this
    // total when messages are removed.
    const double before = store->box<ChatMessageEntity>().sumCost() + store->ledgerTotal();
    // A branch of another chat's message ids, or ids that name nothing, removes nothing.
    EXPECT_FALSE(store->removeBranch(id, {4242}, 0));
    // The message id is real here, but the chat id names no chat.
    EXPECT_FALSE(store->removeBranch(id + 99, {rootId}, 0));
    EXPECT_TRUE(store->removeBranch(id, {rootId, messages.at(1).id, messages.at(2).id},
                                    messages.at(3).id));
    read = store->box<ChatSessionEntity>().get(id);
    ASSERT_EQ(read->messages.size(), 1);
    EXPECT_EQ(read->messages.at(0).content, "q'");
    EXPECT_EQ(read->currentLeafId, messages.at(3).id) << "the leaf moved in the same write";
    // 4.0 is left on the remaining question and 3.5 has moved to the ledger, 7.5 together as
    // before.
    EXPECT_DOUBLE_EQ(store->box<ChatMessageEntity>().sumCost() + store->ledgerTotal(), before);
    const QList<SpendLedgerEntity> ledger = store->box<SpendLedgerEntity>().getAll();
    ASSERT_EQ(ledger.size(), 1);
    EXPECT_EQ(ledger.at(0).reason, QString(spendreason::deletedMessage));
    EXPECT_EQ(ledger.at(0).messages, 3);
    // 0.5 + 1 + 2, the three removed messages in one entry.
    EXPECT_DOUBLE_EQ(ledger.at(0).cost, 3.5);

    // Asked again: the question's sending so far goes into the ledger, its answers stay.
    ChatMessageEntity again = read->messages.at(0);
    again.estimatedCost = 0.75;
    EXPECT_TRUE(store->askAgain(again));
    read = store->box<ChatSessionEntity>().get(id);
    EXPECT_EQ(read->currentLeafId, again.id);
    EXPECT_DOUBLE_EQ(read->messages.at(0).estimatedCost.value_or(-1), 0.75);
    // The question's earlier 4.0 joins the 3.5 in the ledger and the message now carries 0.75: 7.5
    // + 0.75 = 8.25.
    EXPECT_DOUBLE_EQ(store->box<ChatMessageEntity>().sumCost() + store->ledgerTotal(),
                     before + 0.75);
}

} // namespace
