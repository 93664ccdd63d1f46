#include "core/utils/folded_matcher.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <string>
#include <vector>

namespace orvanto {
namespace {

struct Case
{
    const char *name;
    QString query;
    std::string text; // UTF-8
    // The matched bytes, or nullptr for no match.
    const char *match;
};

TEST(FoldedMatcher, CaseAndAccentsDoNotCount)
{
    const Case cases[] = {
            {"plain", "world", "hello world", "world"},
            {"case", "WORLD", "Hello World!", "World"},
            {"accent in text", "cafe", "un caf\xC3\xA9 noir", "caf\xC3\xA9"},
            {"accent in query", "caf\xC3\xA9", "CAFE au lait", "CAFE"},
            {"decomposed accent in text", "cafe", "cafe\xCC\x81!", "cafe\xCC\x81"},
            {"sharp s", "strasse",
             "Stra\xC3\x9F"
             "e 5",
             "Stra\xC3\x9F"
             "e"},
            {"ligature", "office",
             "the o\xEF\xAC\x83"
             "ce",
             "o\xEF\xAC\x83"
             "ce"},
            {"greek", "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1",
             "\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91",
             "\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91"},
            {"white space runs", "two words", "two\n\n   words", "two\n\n   words"},
            {"border needs KMP", "aab", "aaab", "aab"},
            {"emoji", "\xF0\x9F\x9A\x80 go", "launch \xF0\x9F\x9A\x80 go", "\xF0\x9F\x9A\x80 go"},
            {"no match", "absent", "nothing here", nullptr},
            {"malformed bytes are skipped", "ok", "\xFF\xC3(ok", "ok"},
            {"truncated sequence at the end", "x", "abc\xE2\x82", nullptr},
            {"letters are not marks", "e", "\xCC\x81", nullptr},
            {"mixed case at a word's end", "zEpP", "a Zep ZEPP", "ZEPP"},
            {"first letter only in upper case", "x", "abcdefghijklmnopqrstuvwX", "X"},
            {"match starts inside a sharp s", "sse",
             "Stra\xC3\x9F"
             "e",
             "\xC3\x9F"
             "e"},
            {"match ends inside a sharp s", "as",
             "Stra\xC3\x9F"
             "e",
             "a\xC3\x9F"},
            {"match starts inside a ligature", "ice",
             "o\xEF\xAC\x83"
             "ce",
             "\xEF\xAC\x83"
             "ce"},
            {"Kelvin sign folds to k", "kilo",
             "5 \xE2\x84\xAA"
             "ILO",
             "\xE2\x84\xAA"
             "ILO"},
            {"first letter only as an accented capital", "ete", "L'\xC3\x89T\xC3\x89!",
             "\xC3\x89T\xC3\x89"},
            {"accent in query only", "\xC3\xA9t\xC3\xA9", "summer: ete", "ete"},
            {"a near miss then the match", "aab", "aaaaaaaaaaaaaaaaaaab", "aab"},
            {"between multi-byte letters", "b",
             "\xCE\xB1\xCE\xB1"
             "b"
             "\xCE\xB1",
             "b"},
            {"query starts with a folded space",
             "\xC2\xA8"
             "b",
             "a \t b", " \t b"},
            {"greek needle in long ASCII", "\xCE\xB1", "abcdefghijklmnop \xCE\x91", "\xCE\x91"},
            {"white space inside a long text", "long water", "very long\r\n\twater here",
             "long\r\n\twater"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FoldedMatcher matcher(c.query);
        ASSERT_FALSE(matcher.isEmpty());
        const auto found = matcher.find(c.text);
        if (!c.match) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(c.text.substr(found->first, found->second - found->first), c.match);
    }
}

TEST(FoldedMatcher, BlankAndMarkOnlyQueriesMatchNothing)
{
    for (const QString &query : {QString(), QStringLiteral("   "), QStringLiteral("\u0301")}) {
        const FoldedMatcher matcher(query);
        EXPECT_TRUE(matcher.isEmpty());
        EXPECT_FALSE(matcher.find("anything \xCC\x81"));
    }
}

TEST(FoldedMatcher, FindsTheFirstOccurrence)
{
    const FoldedMatcher matcher(QStringLiteral("na"));
    const std::string text = "Banana";
    const auto found = matcher.find(text);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 2u);
    EXPECT_EQ(found->second, 4u);
}

// Texts made of characters whose folding is known one by one: the first match found must be the
// first in the folded text, with the same bytes, however the search skips ahead.
TEST(FoldedMatcher, AgreesWithFoldingEveryCharacter)
{
    const std::vector<std::string> pieces = {"a",
                                             "A",
                                             "b",
                                             "s",
                                             "S",
                                             "e",
                                             " ",
                                             "\n",
                                             "\t",
                                             "\xC3\x9F" /* sharp s */,
                                             "\xE1\xBA\x9E" /* capital sharp s */,
                                             "\xC3\xA9",
                                             "\xC3\x89",
                                             "\xCC\x81" /* mark */,
                                             "\xEF\xAC\x83" /* ffi */,
                                             "f",
                                             "i",
                                             "\xE2\x84\xAA" /* Kelvin */,
                                             "k",
                                             "\xC2\xA0" /* no-break space */,
                                             "\xCE\xB1",
                                             "\xCE\x91",
                                             "\xF0\x9F\x9A\x80",
                                             "x"};
    QRandomGenerator random(7);
    const auto pick = [&](int count) {
        std::vector<std::string> chosen;
        for (int i = 0; i < count; ++i)
            chosen.push_back(pieces[random.bounded(quint32(pieces.size()))]);
        return chosen;
    };
    int matches = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::vector<std::string> textPieces = pick(int(random.bounded(1, 30)));
        std::string query;
        for (const std::string &p : pick(int(random.bounded(1, 4))))
            query += p;
        const FoldedMatcher matcher(QString::fromUtf8(query));
        if (matcher.isEmpty())
            continue;
        const std::u32string needle = FoldedMatcher::fold(QString::fromUtf8(query).trimmed());

        // Fold piece by piece, keeping where each folded letter came from.
        std::string text;
        std::u32string folded;
        std::vector<std::size_t> origin;
        std::vector<std::size_t> pieceEnd;
        for (const std::string &p : textPieces) {
            for (const char32_t f : FoldedMatcher::fold(QString::fromUtf8(p))) {
                if (f == U' ' && !folded.empty() && folded.back() == U' ')
                    continue;
                folded.push_back(f);
                origin.push_back(text.size());
                pieceEnd.push_back(text.size() + p.size());
            }
            text += p;
        }
        std::optional<FoldedMatcher::ByteRange> expected;
        if (const std::size_t at = folded.find(needle); at != std::u32string::npos) {
            std::size_t end = pieceEnd[at + needle.size() - 1];
            // Marks after the match belong to it.
            while (text.compare(end, 2, "\xCC\x81") == 0)
                end += 2;
            expected = FoldedMatcher::ByteRange{origin[at], end};
            ++matches;
        }
        const auto found = matcher.find(text);
        ASSERT_EQ(found, expected) << "query \"" << query << "\" in \"" << text << '"';
    }
    EXPECT_GT(matches, 200); // the pieces are few enough that many queries are found
}

} // namespace
} // namespace orvanto
