// Edited questions and answers asked for again, against the mock server over a real store: what
// goes out on the wire is the branch on screen, and the spend of every branch stays counted.
#include "bloc_test_support.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "mock_llm_server.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/blocs/chat_export.h"
#include "presentation/blocs/message_tree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using mock::MockLlmServer;
using test::waitForIdle;

class ChatBranchesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.listen());
        m_store = ObjectBoxStore::openStore(m_dir.path());
        auto credentials = std::make_shared<InMemoryCredentialStore>();
        credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-test"));
        m_keys = std::make_unique<SecureStorageService>(credentials);
        m_bloc = std::make_unique<ChatBloc>(
                *m_store, *m_keys,
                ProviderList{std::make_shared<OpenAIProvider>(m_server.baseUrl())});
        BlocBase::setErrorReporter([this](const QString &line) { m_reports.append(line); });
        m_bloc->add(NewSession{QStringLiteral("openai"), QStringLiteral("gpt-4o")});
        waitForIdle(*m_bloc);
        m_session = m_bloc->state().currentSession()->id;
    }
    void TearDown() override
    {
        m_bloc.reset();
        BlocBase::setErrorReporter({});
        EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join('\n').toStdString();
    }

    void send(const QString &text, std::uint64_t editOf = 0)
    {
        m_bloc->add(SendMessage{.content = text,
                                .provider = QStringLiteral("openai"),
                                .model = QStringLiteral("gpt-4o"),
                                .editOf = editOf});
        waitForIdle(*m_bloc);
    }
    [[nodiscard]] ChatSessionEntity session() const
    {
        return *m_store->box<ChatSessionEntity>().get(m_session);
    }
    // The contents of the branch on screen, as the store has it and as the state shows it.
    [[nodiscard]] QStringList branch() const
    {
        QStringList texts;
        for (const ChatMessageEntity &message : currentBranch(session()))
            texts.append(message.content);
        QStringList shown;
        for (const ChatMessageEntity &message : currentBranch(*m_bloc->state().currentSession()))
            shown.append(message.content);
        EXPECT_EQ(texts, shown) << "the state shows the stored branch";
        return texts;
    }
    // The messages of the last request as role: content, the system prompt aside.
    [[nodiscard]] QStringList lastRequest() const
    {
        QStringList turns;
        const QJsonObject body = QJsonDocument::fromJson(m_server.requests().last().body).object();
        for (const QJsonValue &turn : body.value("messages").toArray()) {
            const QJsonObject object = turn.toObject();
            turns.append(object.value("role").toString() + ": "
                         + object.value("content").toString());
        }
        return turns;
    }
    [[nodiscard]] std::uint64_t idOf(const QString &content) const
    {
        for (const ChatMessageEntity &message : session().messages) {
            if (message.content == content)
                return message.id;
        }
        ADD_FAILURE() << "no message " << content.toStdString();
        return 0;
    }
    [[nodiscard]] double spent()
    {
        m_bloc->add(LoadSessions{});
        waitForIdle(*m_bloc);
        return m_bloc->state().totalCost();
    }

    QTemporaryDir m_dir;
    MockLlmServer m_server;
    std::unique_ptr<ObjectBoxStore> m_store;
    std::unique_ptr<SecureStorageService> m_keys;
    std::unique_ptr<ChatBloc> m_bloc;
    std::uint64_t m_session = 0;
    QStringList m_reports;
};

const QString q1 = QStringLiteral("#mock: usage=10,2\nA1");
const QString q2 = QStringLiteral("#mock: usage=20,3\nB1");
const QString q2edited = QStringLiteral("#mock: usage=25,4\nB2");
const QString q3 = QStringLiteral("#mock: usage=40,5\nC1");
const QString q4 = QStringLiteral("#mock: usage=30,3\nD1");

TEST_F(ChatBranchesTest, EditSwitchRegenerateAndDeleteSendOnlyTheBranchOnScreen)
{
    send(q1);
    send(q2);
    const double beforeEdit = spent();

    // The edited question goes out with the history before the question it replaces.
    send(q2edited, idOf(q2));
    EXPECT_EQ(lastRequest(), QStringList({"user: " + q1, "assistant: A1", "user: " + q2edited}));
    EXPECT_EQ(branch(), QStringList({q1, "A1", q2edited, "B2"}));
    send(q3);
    EXPECT_EQ(lastRequest(),
              QStringList({"user: " + q1, "assistant: A1", "user: " + q2edited, "assistant: B2",
                           "user: " + q3}));
    const double afterEdit = spent();
    EXPECT_GT(afterEdit, beforeEdit) << "the new branch's spend is added";

    // Back to the first version: the store and the state show it, the totals do not move.
    {
        const ChatSessionEntity now = session();
        const MessageTree tree(now.messages.toList());
        const qsizetype edited = tree.indexOf(idOf(q2edited));
        EXPECT_EQ(tree.alternatives(edited), 2);
        EXPECT_EQ(tree.alternativePosition(edited), 2);
    }
    m_bloc->add(SwitchBranch{m_session, idOf(q2)});
    waitForIdle(*m_bloc);
    EXPECT_EQ(branch(), QStringList({q1, "A1", q2, "B1"}));
    EXPECT_DOUBLE_EQ(spent(), afterEdit);

    // The next question follows the branch switched to, and only it goes out.
    send(q4);
    EXPECT_EQ(lastRequest(),
              QStringList({"user: " + q1, "assistant: A1", "user: " + q2, "assistant: B1",
                           "user: " + q4}));

    // Asked again: a second answer beside the first, with the same history on the wire.
    const qsizetype requests = m_server.requests().size();
    m_bloc->add(RegenerateAnswer{m_session});
    waitForIdle(*m_bloc);
    ASSERT_EQ(m_server.requests().size(), requests + 1);
    EXPECT_EQ(lastRequest(),
              QStringList({"user: " + q1, "assistant: A1", "user: " + q2, "assistant: B1",
                           "user: " + q4}));
    EXPECT_EQ(branch(), QStringList({q1, "A1", q2, "B1", q4, "D1"}));
    const QList<ChatMessageEntity> answers = [&] {
        QList<ChatMessageEntity> found;
        for (const ChatMessageEntity &message : session().messages)
            if (message.content == u"D1")
                found.append(message);
        return found;
    }();
    ASSERT_EQ(answers.size(), 2) << "the first answer stays as an alternative";
    EXPECT_EQ(answers.at(0).parentId, answers.at(1).parentId);
    const double afterRegenerate = spent();
    EXPECT_GT(afterRegenerate, afterEdit);

    // The edited branch goes with everything below it; its spend stays counted and the branch
    // on screen stays.
    const qsizetype stored = session().messages.size();
    m_bloc->add(DeleteMessage{m_session, idOf(q2edited)});
    waitForIdle(*m_bloc);
    EXPECT_EQ(session().messages.size(), stored - 4);
    EXPECT_EQ(branch(), QStringList({q1, "A1", q2, "B1", q4, "D1"}));
    EXPECT_DOUBLE_EQ(spent(), afterRegenerate);

    // Deleting the answer on screen shows its alternative; deleting a question on screen that
    // has none ends the branch where it was.
    m_bloc->add(DeleteMessage{m_session, answers.at(1).id});
    waitForIdle(*m_bloc);
    EXPECT_EQ(branch(), QStringList({q1, "A1", q2, "B1", q4, "D1"}));
    EXPECT_EQ(currentBranch(session()).last().id, answers.at(0).id);
    m_bloc->add(DeleteMessage{m_session, idOf(q2)});
    waitForIdle(*m_bloc);
    EXPECT_EQ(branch(), QStringList({q1, "A1"}));
    EXPECT_DOUBLE_EQ(spent(), afterRegenerate);

    // And the chat goes on from there.
    send(q3);
    EXPECT_EQ(lastRequest(), QStringList({"user: " + q1, "assistant: A1", "user: " + q3}));
}

TEST_F(ChatBranchesTest, EditingTheFirstQuestionStartsABranchWithNoHistory)
{
    send(q1);
    send(q2);
    send(q2edited, idOf(q1));
    EXPECT_EQ(lastRequest(), QStringList({"user: " + q2edited}));
    EXPECT_EQ(branch(), QStringList({q2edited, "B2"}));
    const ChatSessionEntity now = session();
    const MessageTree tree(now.messages.toList());
    EXPECT_EQ(tree.alternatives(tree.indexOf(idOf(q2edited))), 2);

    // An answer cannot be edited, nor a message that is gone: the user is told, nothing is sent.
    const qsizetype requests = m_server.requests().size();
    send(QStringLiteral("x"), idOf(QStringLiteral("A1")));
    EXPECT_EQ(m_bloc->state().error().value_or(QString()),
              "The question to edit is no longer in this chat.");
    send(QStringLiteral("x"), 999999);
    EXPECT_EQ(m_server.requests().size(), requests);
    EXPECT_EQ(session().messages.size(), 6);
}

TEST_F(ChatBranchesTest, ExportHoldsTheBranchOnScreenOrEveryBranch)
{
    send(q1);
    send(q2);
    send(q2edited, idOf(q2));
    const ChatSessionEntity now = session();

    const QString markdown = ChatExport::toMarkdown(now);
    EXPECT_TRUE(markdown.contains(QStringLiteral("B2")));
    EXPECT_FALSE(markdown.contains(QStringLiteral("B1")));
    EXPECT_TRUE(markdown.contains(QStringLiteral("4 in this branch, 6 in all branches")));

    const auto messagesOf = [](const QByteArray &json) {
        return QJsonDocument::fromJson(json).object().value("messages").toArray();
    };
    const QJsonArray shown = messagesOf(ChatExport::toJson(now));
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown.at(2)["content"].toString(), q2edited);
    EXPECT_EQ(shown.at(2)["parentId"].toInteger(), qint64(idOf(QStringLiteral("A1"))));
    EXPECT_EQ(shown.at(2)["alternatives"].toInteger(), 2);
    EXPECT_EQ(shown.at(0)["parentId"].toInteger(), 0);

    const QJsonArray all = messagesOf(ChatExport::render(now, ChatExport::Format::JsonAllBranches));
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all.at(2)["content"].toString(), q2);
    EXPECT_EQ(all.at(2)["parentId"], all.at(4)["parentId"]);
}

} // namespace
} // namespace orvanto
