#include "infrastructure/storage/credential_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvanto::CredentialEntries;
using orvanto::CredentialMap;
using orvanto::CredentialStoreError;

namespace {

// One step of a scripted edit: "+name=value" writes, "-name" removes.
CredentialMap applySteps(const std::vector<std::string> &steps)
{
    CredentialMap map;
    for (const auto &step : steps) {
        const QString text = QString::fromStdString(step.substr(1));
        if (step.front() == '+') {
            const auto eq = text.indexOf(QLatin1Char('='));
            map.set(text.left(eq), text.mid(eq + 1));
        } else {
            map.remove(text);
        }
    }
    return map;
}

std::string describe(const CredentialMap &map)
{
    std::string out;
    for (const auto &[name, value] : map.entries())
        out += name.toStdString() + "=" + value.toStdString() + ";";
    return out;
}

} // namespace

TEST(CredentialMapTest, KeepsFirstWriteOrder)
{
    const struct
    {
        const char *what;
        std::vector<std::string> steps;
        std::string expected;
    } cases[] = {
            {"empty", {}, ""},
            {"new names go last", {"+b=1", "+a=2", "+c=3"}, "b=1;a=2;c=3;"},
            {"replacing keeps the place", {"+a=1", "+b=2", "+a=3"}, "a=3;b=2;"},
            {"removed then written goes last", {"+a=1", "+b=2", "-a", "+a=3"}, "b=2;a=3;"},
            {"removing a missing name changes nothing", {"+a=1", "-zz"}, "a=1;"},
            {"removing the middle keeps the rest in order",
             {"+a=1", "+b=2", "+c=3", "-b"},
             "a=1;c=3;"},
            {"empty value is a value", {"+a=", "+b=2"}, "a=;b=2;"},
            {"names are case-sensitive", {"+a=1", "+A=2"}, "a=1;A=2;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(applySteps(c.steps)), c.expected) << c.what;
}

TEST(CredentialMapTest, ReportsWhetherRemoveFoundTheName)
{
    CredentialMap map(CredentialEntries{{QStringLiteral("a"), QStringLiteral("1")}});
    EXPECT_FALSE(map.remove(QStringLiteral("b")));
    EXPECT_TRUE(map.remove(QStringLiteral("a")));
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.value(QStringLiteral("a")), std::nullopt);
}

TEST(CredentialMapTest, JsonRoundTripKeepsOrderAndExactText)
{
    const CredentialMap map(CredentialEntries{
            {QStringLiteral("zeta"), QStringLiteral("  spaced key  ")},
            {QStringLiteral("alpha"), QString()},
            {QString::fromUtf8("n\xC3\xA4me \"quoted\""),
             QString::fromUtf8("\xF0\x9F\x94\x91\n\\")},
    });
    const std::string json = map.toJson();
    // Order in the sealed text is map order, not sorted.
    EXPECT_LT(json.find("zeta"), json.find("alpha"));
    EXPECT_EQ(CredentialMap::fromJson(json), map);
    EXPECT_EQ(CredentialMap().toJson(), "{}");
}

TEST(CredentialMapTest, ReadsForeignJsonSkippingNonStringMembers)
{
    const CredentialMap map = CredentialMap::fromJson(
            R"({"b":"2","n":1,"o":{"x":"y"},"a":"1","nil":null,"t":true,"l":["z"]})");
    EXPECT_EQ(describe(map), "b=2;a=1;");
}

TEST(CredentialMapTest, RejectsTextThatIsNotAJsonObject)
{
    const struct
    {
        std::string text;
        std::string messagePart;
    } cases[] = {
            {"", "not valid JSON"},
            {"{\"a\":", "not valid JSON"},
            {"{\"a\":\"\xFF\"}", "not valid JSON"},
            {"{\"orvanto_key_openai\":\"sk\",\"n\":1e400}", "a number is out of range"},
            {"[\"a\"]", "JSON is not an object."},
            {"\"a\"", "JSON is not an object."},
            {"null", "JSON is not an object."},
    };
    for (const auto &c : cases) {
        try {
            (void)CredentialMap::fromJson(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const CredentialStoreError &error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos)
                    << c.text << " -> " << error.what();
        }
    }
}

TEST(CredentialMapTest, DamagedJsonErrorQuotesNothingOfTheText)
{
    const std::string secret = "sk-Qv7Zx9Jw2Lm";
    for (const std::string &text :
         {R"({"orvanto_key_openai":")" + secret, R"({"orvanto_key_openai":")" + secret + "\",",
          R"({"orvanto_key_openai":")" + secret + R"(","n":7429e7429})"}) {
        try {
            (void)CredentialMap::fromJson(text);
            ADD_FAILURE() << "accepted damaged text";
        } catch (const CredentialStoreError &error) {
            const std::string message = error.what();
            EXPECT_EQ(message.find("Qv7"), std::string::npos) << message;
            EXPECT_EQ(message.find("orvanto_key"), std::string::npos) << message;
            EXPECT_EQ(message.find("7429"), std::string::npos) << message;
        }
    }
}
