/*
 * Runs chat searches against a real store in a temporary directory and checks what is found, in
 * which order, and which states are published on the way. Each test fills the store through
 * chat(), sends a query event and waits until the bloc is idle before it reads the state. Every
 * published state is also recorded, so tests can check the sequence and not just the outcome. The
 * snippet cutting is tested on its own, without a store.
 */
#include "bloc_test_support.h"

#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/search_bloc.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvanto {
namespace {

using test::waitForIdle;
using Change = SearchState::Change;

// The member order matters for teardown: members are destroyed in reverse, so the bloc goes before
// the store it refers to, and the store before the directory that holds its files.
class SearchBlocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = ObjectBoxStore::openStore(dir.path());
        bloc = std::make_unique<SearchBloc>(*store);
        QObject::connect(bloc.get(), &BlocBase::stateChanged,
                         [this] { states.append(bloc->state()); });
    }

    // Putting the session also stores the new messages in its relation, so they need no put of
    // their own. The returned id is what hits carry as sessionId.
    std::uint64_t chat(const QString &title, const QStringList &texts)
    {
        ChatSessionEntity session;
        session.title = title;
        session.selectedProvider = QStringLiteral("openai");
        session.selectedModel = QStringLiteral("gpt-4o");
        for (const QString &text : texts) {
            ChatMessageEntity message;
            message.content = text;
            message.role = QStringLiteral("user");
            session.messages.add(message);
        }
        return store->box<ChatSessionEntity>().put(session);
    }

    const SearchState &search(const QString &query)
    {
        bloc->add(SearchChats{query});
        waitForIdle(*bloc);
        return bloc->state();
    }

    // Cuts the matched part out of each snippet as the user wrote it. Folded matches thus show
    // their original case and accents, and a wrong matchStart or matchLength shows up as wrong
    // text.
    static QStringList found(const SearchState &state)
    {
        QStringList result;
        for (const SearchHit &hit : state.hits())
            result.append(hit.snippet.mid(hit.matchStart, hit.matchLength));
        return result;
    }

    QTemporaryDir dir;
    std::unique_ptr<ObjectBoxStore> store;
    std::unique_ptr<SearchBloc> bloc;
    QList<SearchState> states;
};

TEST_F(SearchBlocTest, FindsTitlesThenMessagesNewestFirstWithCaseAndAccentsFolded)
{
    const std::uint64_t paris = chat(
            QStringLiteral("Café in Paris"),
            {QStringLiteral("Where is a good CAFE?"), QStringLiteral("Try the café on line 2")});
    const std::uint64_t other
            = chat(QStringLiteral("Groceries"), {QStringLiteral("coffee, cafés\nand bread")});
    // A message without a chat is found nowhere.
    ChatMessageEntity orphan;
    orphan.content = QStringLiteral("cafe orphan");
    store->box<ChatMessageEntity>().put(orphan);

    const SearchState &state = search(QStringLiteral("  CAFÉ "));
    ASSERT_EQ(state.hits().size(), 4);
    // The title hit leads. The messages follow from the last stored to the first: "cafés" from the
    // second chat, then the two of the first chat in reverse.
    EXPECT_EQ(found(state), QStringList({"Café", "café", "café", "CAFE"}));
    EXPECT_EQ(state.hits().at(0).messageId, 0u) << "the title comes first";
    EXPECT_EQ(state.hits().at(0).sessionId, paris);
    EXPECT_EQ(state.hits().at(1).sessionId, other);
    EXPECT_EQ(state.hits().at(1).sessionTitle, "Groceries");
    EXPECT_EQ(state.hits().at(1).snippet, "coffee, cafés and bread") << "one line";
    EXPECT_TRUE(state.isFinished());
    EXPECT_FALSE(state.isTruncated());
    EXPECT_EQ(states.first().change(), Change::Started);
    EXPECT_EQ(states.last().change(), Change::Finished);

    // Deleted chats take their messages out of the results.
    ASSERT_TRUE(store->removeSession(other));
    // One hit fewer than before: the removed chat had a single matching message, and its title
    // never matched.
    EXPECT_EQ(search(QStringLiteral("cafe")).hits().size(), 3);
    EXPECT_TRUE(search(QStringLiteral("bread")).hits().isEmpty());
}

TEST_F(SearchBlocTest, BlankQueriesFindNothingAndFinishAtOnce)
{
    chat(QStringLiteral("x"), {QStringLiteral("anything")});
    // The last query is a lone combining accent. It is not blank as typed, but nothing is left of
    // it once accents are folded away.
    for (const QString &query : {QString(), QStringLiteral("   "), QStringLiteral("\u0301")}) {
        states.clear();
        const SearchState &state = search(query);
        EXPECT_TRUE(state.hits().isEmpty());
        EXPECT_TRUE(state.isFinished());
        // A single state means there is no separate Started state for a query that has nothing to
        // scan.
        EXPECT_EQ(states.size(), 1);
    }
}

TEST_F(SearchBlocTest, ANewQueryTakesOverFromOneStillScanning)
{
    // More messages than one slice, so the first search is still scanning when the second comes.
    QStringList texts;
    // The needle goes into the first message stored. The scan runs newest first, so it is reached
    // only after more than a full slice.
    for (std::size_t i = 0; i < SearchBloc::sliceSize + 10; ++i)
        texts.append(i == 0 ? QStringLiteral("oldest needle") : QStringLiteral("hay %1").arg(i));
    chat(QStringLiteral("big"), texts);

    // There is no wait between the two events, otherwise the first search would be over before the
    // second one arrives.
    bloc->add(SearchChats{QStringLiteral("hay")});
    bloc->add(SearchChats{QStringLiteral("needle")});
    waitForIdle(*bloc);

    const SearchState &state = bloc->state();
    EXPECT_EQ(state.query(), "needle");
    EXPECT_EQ(found(state), QStringList{"needle"});
    EXPECT_TRUE(state.isFinished());
    // Nothing of the first search arrives after the second started.
    qsizetype started = -1;
    // Finds where the second search took over. The index stays -1 if it never published a Started
    // state, and the assertion below then stops the test before the index is used.
    for (qsizetype i = 0; i < states.size(); ++i) {
        if (states.at(i).change() == Change::Started && states.at(i).query() == "needle")
            started = i;
    }
    ASSERT_GE(started, 0);
    for (qsizetype i = started; i < states.size(); ++i)
        EXPECT_EQ(states.at(i).query(), "needle");
}

TEST_F(SearchBlocTest, HitsStopAtTheLimit)
{
    QStringList texts;
    // The texts are numbered from 0 to maxHits + 4, and the title does not contain the word. The
    // five oldest messages are the ones that must drop out.
    for (qsizetype i = 0; i < SearchBloc::maxHits + 5; ++i)
        texts.append(QStringLiteral("word %1").arg(i));
    chat(QStringLiteral("many"), texts);
    const SearchState &state = search(QStringLiteral("word"));
    EXPECT_EQ(state.hits().size(), SearchBloc::maxHits);
    EXPECT_TRUE(state.isTruncated());
    EXPECT_EQ(state.hits().first().snippet, QStringLiteral("word %1").arg(SearchBloc::maxHits + 4))
            << "newest first";
}

TEST(SearchSnippet, CutsAroundTheMatchOnOneLine)
{
    const QString longText = QString(100, u'a')
            + QStringLiteral(" some words\nbefore MATCH and after ") + QString(300, u'z');
    // The match starts at 119 in a text of 435 characters, with a line break shortly before it.
    // There is text to cut on both sides, and the break falls close enough to test that it is
    // replaced.
    const qsizetype at = longText.indexOf(QStringLiteral("MATCH"));
    const SearchHit hit = SearchBloc::snippetAround(longText, at, 5);
    EXPECT_TRUE(hit.snippet.startsWith(QChar(0x2026)));
    EXPECT_TRUE(hit.snippet.endsWith(QChar(0x2026)));
    EXPECT_EQ(hit.snippet.mid(hit.matchStart, hit.matchLength), "MATCH");
    EXPECT_FALSE(hit.snippet.contains(u'\n'));
    // The two extra characters are the ellipses, which do not count towards snippetLength.
    EXPECT_LE(hit.snippet.size(), SearchBloc::snippetLength + 2);

    // Nothing is cut from a short text, so no ellipsis is put in front and the match keeps its
    // position of 6.
    const SearchHit whole = SearchBloc::snippetAround(QStringLiteral("short MATCH"), 6, 5);
    EXPECT_EQ(whole.snippet, "short MATCH");
    EXPECT_EQ(whole.matchStart, 6);
    // Out-of-range positions are clamped, never read past the text.
    const SearchHit clamped = SearchBloc::snippetAround(QStringLiteral("abc"), 10, 4);
    EXPECT_EQ(clamped.matchLength, 0);
}

} // namespace
} // namespace orvanto
