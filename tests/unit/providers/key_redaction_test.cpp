#include "infrastructure/net/key_redaction.h"

#include <gtest/gtest.h>

#include <QList>

using orvanto::redactKey;

namespace {

TEST(KeyRedaction, KeyAndItsEchoesNeverSurvive)
{
    const QString key = QStringLiteral("sk-abcDEF1234567890ghiJKLwxyz");
    struct Case
    {
        QString text;
        QString expected;
    };
    const QList<Case> cases = {
            {QStringLiteral("no key here"), QStringLiteral("no key here")},
            {"key=" + key, "key=[redacted]"},
            {key + " and again " + key, "[redacted] and again [redacted]"},
            {"Incorrect API key provided: sk-ab***...wxyz. You can find your API key at "
             "https://example.invalid/keys.",
             "Incorrect API key provided: [redacted]. You can find your API key at "
             "https://example.invalid/keys."},
            {"Incorrect API key provided: sk-abcD****************************wxyz.",
             "Incorrect API key provided: [redacted]."},
            {"key \"sk-a\u2026xyz\" is invalid", "key \"[redacted]\" is invalid"},
            {"ends with ***wxyz", "ends with [redacted]"},
            {"a piece: 1234567890ghi", "a piece: [redacted]"},
            {"in a URL: https://h/x?key=" + key + "&alt=sse",
             "in a URL: https://h/x?key=[redacted]&alt=sse"},
            // Prose that merely shares a few characters, or a mask without key characters, stays.
            {"Please wait... the sky is blue", "Please wait... the sky is blue"},
            {"rating: ***", "rating: ***"},
            {"sk- prefix alone", "sk- prefix alone"},
    };
    for (const Case &c : cases) {
        const QString redacted = redactKey(c.text, key);
        EXPECT_EQ(redacted.toStdString(), c.expected.toStdString());
        EXPECT_FALSE(redacted.contains(key));
    }
}

TEST(KeyRedaction, EmptyKeyChangesNothing)
{
    EXPECT_EQ(redactKey(QStringLiteral("text ***"), QString()), QStringLiteral("text ***"));
}

} // namespace
