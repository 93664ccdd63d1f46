// The chat screen's side of branches: the rows follow the branch on screen, a switch replaces
// only the rows after the part both branches share, a search result on another branch brings
// that branch up, and an edit meets the budget as a send does.
#include "bloc_test_support.h"
#include "fake_provider.h"

#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/bridge/chat_controller.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using test::FakeProvider;

class ChatControllerBranches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = ObjectBoxStore::openStore(m_dir.path());
        auto credentials = std::make_shared<InMemoryCredentialStore>();
        credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
        m_keys = std::make_unique<SecureStorageService>(credentials);
        m_openai = std::make_shared<FakeProvider>(QStringLiteral("openai"));
        auto bloc = std::make_unique<ChatBloc>(*m_store, *m_keys, ProviderList{m_openai});
        m_bloc = bloc.get();
        m_controller = std::make_unique<ChatController>(std::move(bloc), *m_keys);
        test::waitForIdle(*m_bloc);
        m_controller->newSession(QStringLiteral("openai"), QStringLiteral("gpt-4o"));
        test::waitForIdle(*m_bloc);
        ASSERT_TRUE(m_controller->hasCurrentSession());
    }

    MessageListModel &rows() { return *m_controller->messages(); }
    void settle(qsizetype count)
    {
        test::waitUntil(*m_bloc, [&] {
            return rows().storedCount() == count && !rows().isStreaming()
                    && m_bloc->pendingWork() == 0;
        });
    }
    void ask(const QString &question, const QString &answer)
    {
        m_openai->script = {{answer}};
        ASSERT_TRUE(m_controller->sendMessage(question));
        settle(rows().storedCount() + 2);
    }
    [[nodiscard]] QStringList shown()
    {
        QStringList texts;
        for (qsizetype i = 0; i < rows().storedCount(); ++i)
            texts.append(rows().storedAt(i).content);
        return texts;
    }
    [[nodiscard]] int alternatives(int row)
    {
        return rows().data(rows().index(row), MessageListModel::AlternativesRole).toInt();
    }
    [[nodiscard]] int position(int row)
    {
        return rows().data(rows().index(row), MessageListModel::AlternativePositionRole).toInt();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ObjectBoxStore> m_store;
    std::unique_ptr<SecureStorageService> m_keys;
    std::shared_ptr<FakeProvider> m_openai;
    ChatBloc *m_bloc = nullptr;
    std::unique_ptr<ChatController> m_controller;
};

TEST_F(ChatControllerBranches, RowsFollowTheBranchAndASwitchKeepsTheSharedRows)
{
    ask(QStringLiteral("q1"), QStringLiteral("a1"));
    ask(QStringLiteral("q2"), QStringLiteral("a2"));
    const qint64 q2 = rows().storedAt(2).id;

    m_openai->script = {{QStringLiteral("a2 edited")}};
    ASSERT_TRUE(m_controller->editMessage(double(q2), QStringLiteral("q2 edited")));
    test::waitUntil(*m_bloc, [&] {
        return !rows().isStreaming() && m_bloc->pendingWork() == 0
                && shown().value(3) == u"a2 edited";
    });
    EXPECT_EQ(shown(), QStringList({"q1", "a1", "q2 edited", "a2 edited"}));
    EXPECT_EQ(alternatives(2), 2);
    EXPECT_EQ(position(2), 2);
    EXPECT_EQ(alternatives(3), 1);
    EXPECT_EQ(alternatives(0), 1);
    // The chat's cost counts every branch.
    EXPECT_DOUBLE_EQ(m_controller->currentSessionCost(),
                     m_store->box<ChatMessageEntity>().sumCost(m_controller->currentSessionId()));

    QSignalSpy resets(&rows(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&rows(), &QAbstractItemModel::rowsRemoved);
    const qint64 firstRow = rows().storedAt(0).id;
    m_controller->switchAlternative(double(rows().storedAt(2).id), -1);
    test::waitUntil(*m_bloc, [&] { return shown().value(2) == u"q2"; });
    EXPECT_EQ(shown(), QStringList({"q1", "a1", "q2", "a2"}));
    EXPECT_EQ(position(2), 1);
    EXPECT_EQ(resets.count(), 0) << "a switch is no new chat";
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 2) << "only the rows after the shared part go";
    EXPECT_EQ(rows().storedAt(0).id, firstRow);
    // At the end nothing moves.
    m_controller->switchAlternative(double(rows().storedAt(2).id), -1);
    test::waitForIdle(*m_bloc);
    EXPECT_EQ(shown(), QStringList({"q1", "a1", "q2", "a2"}));

    // A search result on the other branch brings that branch on screen and is revealed there.
    QSignalSpy revealed(m_controller.get(), &ChatController::messageRevealed);
    const std::uint64_t hidden = [&] {
        for (const ChatMessageEntity &m : m_bloc->state().currentSession()->messages)
            if (m.content == u"a2 edited")
                return m.id;
        return std::uint64_t(0);
    }();
    m_controller->openMessage(double(m_controller->currentSessionId()), double(hidden));
    test::waitUntil(*m_bloc, [&] { return revealed.count() == 1; });
    EXPECT_EQ(shown(), QStringList({"q1", "a1", "q2 edited", "a2 edited"}));
    EXPECT_EQ(revealed.at(0).at(0).toInt(), 3);

    // "Branch into a new chat" copies the path up to the message, and costs nothing more.
    const double spent = m_store->box<ChatMessageEntity>().sumCost();
    const std::uint64_t source = m_controller->currentSessionId();
    m_controller->branchIntoNewChat(double(rows().storedAt(1).id));
    test::waitUntil(*m_bloc, [&] {
        return m_controller->currentSessionId() != source && rows().storedCount() == 2;
    });
    EXPECT_EQ(shown(), QStringList({"q1", "a1"}));
    EXPECT_DOUBLE_EQ(m_store->box<ChatMessageEntity>().sumCost(), spent);
}

TEST_F(ChatControllerBranches, AnEditMeetsTheBudgetAsASendDoes)
{
    ask(QStringLiteral("q1"), QStringLiteral("a1"));
    AppSettingsEntity settings;
    settings.budgetLimit = 0.000001;
    settings.blockOnLimit = true;
    m_store->box<AppSettingsEntity>().put(settings);
    QSignalSpy refused(m_controller.get(), &ChatController::sendRefused);
    QSignalSpy edited(m_controller.get(), &ChatController::editSent);
    const qsizetype calls = m_openai->calls.size();
    ASSERT_TRUE(m_controller->editMessage(double(rows().storedAt(0).id), QString(4000, u'x')));
    test::waitUntil(*m_bloc, [&] { return refused.count() == 1; });
    EXPECT_TRUE(refused.at(0).at(2).toString().contains(u"budget"))
            << refused.at(0).at(2).toString().toStdString();
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(m_openai->calls.size(), calls);
    EXPECT_EQ(m_store->box<ChatMessageEntity>().count(), 2u);
    // Blank text is no edit.
    EXPECT_FALSE(m_controller->editMessage(double(rows().storedAt(0).id), QStringLiteral("  ")));
}

} // namespace
} // namespace orvanto
