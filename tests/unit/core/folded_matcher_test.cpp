#include "core/utils/folded_matcher.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace orvanto
