// The rules for the addresses a person types for an endpoint or a proxy, and where a key may go.
#include "infrastructure/net/key_transport.h"
#include "infrastructure/providers/custom/endpoint_address.h"

#include <gtest/gtest.h>

using namespace orvanto;

namespace {

TEST(EndpointAddress, TypedAddressesAreNormalisedOrRefusedWithAReason)
{
    struct Case
    {
        const char *typed;
        bool withKey;
        const char *url;     // the usable address, or nullptr when refused
        const char *mention; // part of the refusal
    };
    const Case cases[] = {
            {"http://localhost:11434", false, "http://localhost:11434", nullptr},
            {"  http://127.0.0.1:8080/v1/  ", true, "http://127.0.0.1:8080", nullptr},
            {"HTTPS://Gateway.Example/api/v1", true, "https://gateway.example/api", nullptr},
            {"https://gateway.example/v1beta", true, "https://gateway.example/v1beta", nullptr},
            {"http://[::1]:9000//", true, "http://[::1]:9000", nullptr},
            {"http://127.5.6.7", true, "http://127.5.6.7", nullptr},
            // No key: plain http to another computer carries nothing secret.
            {"http://192.168.1.20:8000", false, "http://192.168.1.20:8000", nullptr},
            // With a key it would travel in the clear.
            {"http://192.168.1.20:8000", true, nullptr, "https://"},
            {"http://gateway.example", true, nullptr, "http://gateway.example"},
            {"http://localhost.evil.example", true, nullptr, "https://"},
            {"http://127.0.0.1.nip.io", true, nullptr, "https://"},
            {"", false, nullptr, "empty"},
            {"localhost:8080", false, nullptr, "http://"},
            {"ftp://files.example", false, nullptr, "http://"},
            {"http://", false, nullptr, "no host"},
            {"https://gateway.example/?token=1", false, nullptr, "query"},
            {"https://user:secret@gateway.example", false, nullptr, "key field"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.withKey ? " with key" : " without key"));
        const EndpointAddress address = parseEndpointAddress(QString::fromUtf8(c.typed), c.withKey);
        if (c.url) {
            EXPECT_EQ(address.error.toStdString(), "");
            EXPECT_EQ(address.url.toString().toStdString(), c.url);
        } else {
            EXPECT_TRUE(address.url.isEmpty());
            EXPECT_NE(address.error.indexOf(QString::fromUtf8(c.mention)), -1)
                    << address.error.toStdString();
        }
    }
}

TEST(EndpointAddress, KeysTravelOnlyOverHttpsOrToThisComputer)
{
    for (const char *allowed : {"https://api.example", "http://localhost:1", "http://LOCALHOST",
                                "http://127.0.0.1", "http://[::1]:8080", "https://10.0.0.1"}) {
        EXPECT_FALSE(keyTransportProblem(QUrl(QString::fromUtf8(allowed)))) << allowed;
    }
    for (const char *refused : {"http://10.0.0.1", "http://api.example", "http://[::2]",
                                "http://0.0.0.0", "ws://localhost", ""}) {
        EXPECT_TRUE(keyTransportProblem(QUrl(QString::fromUtf8(refused)))) << refused;
    }
}

TEST(EndpointAddress, BuiltInServiceAddressesFromTheEnvironmentFollowTheSameRule)
{
    const char *variable = "ORVANTO_TEST_SERVICE_BASE_URL";
    struct Case
    {
        const char *value;   // nullptr: unset
        const char *refusal; // the whole line, or nullptr when the key may go there
    };
    const Case cases[] = {
            {nullptr, nullptr},
            {"https://proxy.example/openai", nullptr},
            {"http://127.0.0.1:8765", nullptr},
            {"http://localhost:8765", nullptr},
            {"http://[::1]:8765", nullptr},
            // Not an address at all: the service's own https address is used, as before.
            {"proxy.example", nullptr},
            {"ftp://proxy.example", nullptr},
            {"http://192.0.2.10:8080/v1",
             "ORVANTO_TEST_SERVICE_BASE_URL is refused: an API key is sent only over https:// (or "
             "plain http:// to this computer); http://192.0.2.10:8080 would carry it unencrypted. "
             "Use an https:// address."},
            {" http://proxy.example ",
             "ORVANTO_TEST_SERVICE_BASE_URL is refused: an API key is sent only over https:// (or "
             "plain http:// to this computer); http://proxy.example would carry it unencrypted. "
             "Use an https:// address."},
            // A password in the address is not repeated.
            {"http://ann:hunter2@localhost.evil.example",
             "ORVANTO_TEST_SERVICE_BASE_URL is refused: an API key is sent only over https:// (or "
             "plain http:// to this computer); http://localhost.evil.example would carry it "
             "unencrypted. Use an https:// address."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            qputenv(variable, c.value);
        else
            qunsetenv(variable);
        const std::optional<QString> refusal = environmentAddressRefusal(variable);
        EXPECT_EQ(refusal ? refusal->toStdString() : std::string("<none>"),
                  c.refusal ? c.refusal : "<none>");
    }
    qunsetenv(variable);
}

} // namespace
