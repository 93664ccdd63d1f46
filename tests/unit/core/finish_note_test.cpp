#include "core/providers/finish_note.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace orvanto;

namespace {

TEST(FinishNote, NaturalEndsAreSilentEveryOtherEndIsNoted)
{
    for (const char *reason : {"stop", "STOP", "", " stop "})
        EXPECT_TRUE(finishNote(QString::fromLatin1(reason)).isEmpty()) << reason;
    for (const char *reason : {"length", "MAX_TOKENS", "content_filter", "SAFETY", "RECITATION",
                               "PROHIBITED_CONTENT", "BLOCKLIST", "SPII", "LANGUAGE", "tool_calls",
                               "MALFORMED_FUNCTION_CALL", "OTHER", "FINISH_REASON_UNSPECIFIED"})
        EXPECT_FALSE(finishNote(QString::fromLatin1(reason)).isEmpty()) << reason;
}

TEST(FinishNote, BothServicesWordsForOneEndReadAlike)
{
    EXPECT_EQ(finishNote(QStringLiteral("length")), finishNote(QStringLiteral("MAX_TOKENS")));
    EXPECT_EQ(finishNote(QStringLiteral("content_filter")),
              finishNote(QStringLiteral("PROHIBITED_CONTENT")));
    // A reason nobody foresaw is named, so the user can still look it up.
    EXPECT_TRUE(finishNote(QStringLiteral("NEW_REASON")).contains(u"NEW_REASON"));
}

} // namespace
