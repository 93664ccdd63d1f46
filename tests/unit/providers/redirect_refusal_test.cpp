#include "infrastructure/net/reply_watcher.h"

#include <gtest/gtest.h>

#include <QUrl>

using orvanto::redirectRefusal;

namespace {

TEST(RedirectRefusal, OnlyTheSameOriginKeepsTheCredentials)
{
    struct Case
    {
        const char *from;
        const char *to;
        const char *refusal; // nullptr: followed
    };
    const QList<Case> cases = {
            {"https://api.example.com/v1/models", "https://api.example.com/v2/models", nullptr},
            {"https://api.example.com/v1/models", "/v2/models", nullptr},
            {"https://api.example.com/v1/models", "https://API.Example.com:443/v1", nullptr},
            {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1?page=2", nullptr},
            {"https://api.example.com/v1", "https://evil.example.net/v1",
             "the service redirected to another address (https://evil.example.net/v1)"},
            {"https://api.example.com/v1", "https://api.example.com:8443/v1",
             "the service redirected to another address (https://api.example.com:8443/v1)"},
            {"http://127.0.0.1:8080/v1", "http://localhost:8080/v1",
             "the service redirected to another address (http://localhost:8080/v1)"},
            {"http://127.0.0.1:8080/v1", "https://127.0.0.1:8080/v1",
             "the service redirected to another address (https://127.0.0.1:8080/v1)"},
            {"https://api.example.com/v1", "http://api.example.com/v1",
             "the service redirected to an unencrypted address (http://api.example.com/v1)"},
            {"https://api.example.com/v1", "//evil.example.net/x",
             "the service redirected to another address (https://evil.example.net/x)"},
            // What is shown leaves out user info and the query, which may hold secrets.
            {"https://api.example.com/v1", "https://user:pw@evil.example.net/x?key=abc#f",
             "the service redirected to another address (https://evil.example.net/x)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const auto refusal
                = redirectRefusal(QUrl(QLatin1String(c.from)), QUrl(QLatin1String(c.to)));
        if (c.refusal) {
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(refusal->toStdString(), c.refusal);
        } else {
            EXPECT_FALSE(refusal.has_value()) << refusal->toStdString();
        }
    }
}

} // namespace
