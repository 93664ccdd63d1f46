#include "infrastructure/storage/secure_storage_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>

using orvanto::CredentialEntries;
using orvanto::CredentialMap;
using orvanto::CredentialStoreError;
using orvanto::InMemoryCredentialStore;
using orvanto::SecureStorageService;
namespace test = orvanto::test;

namespace {

using Keys = QList<QPair<QString, QString>>;

// A key whose every three-character piece is absent from the fixed console texts, so any leak of
// a part of it into a line is detected.
const QString kSecret = QStringLiteral("sk-Qv7Zx9Jw2Lm");

QStringList capturedLines(const std::function<void()> &action)
{
    testing::internal::CaptureStdout();
    action();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    QStringList lines = out.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void expectNoPartOf(const QString &secret, const QStringList &lines)
{
    const QString all = lines.join(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 3 <= secret.size(); ++i)
        EXPECT_FALSE(all.contains(secret.mid(i, 3)))
                << "console shows part of a key: " << all.toStdString();
}

class SecureStorageServiceTest : public testing::Test
{
protected:
    std::shared_ptr<InMemoryCredentialStore> m_store = std::make_shared<InMemoryCredentialStore>();
    SecureStorageService m_service{m_store};
};

} // namespace

TEST_F(SecureStorageServiceTest, SaveThenReadPrintsExactLinesWithoutTheKey)
{
    const QStringList saveLines = capturedLines(
            [&] { test::await(m_service.saveApiKey(QStringLiteral("openai"), kSecret)); });
    EXPECT_EQ(saveLines,
              QStringList({QStringLiteral("SecureStorage: Writing key for openai..."),
                           QStringLiteral("SecureStorage: Write successful for openai")}));

    std::optional<QString> found;
    std::optional<QString> missing;
    const QStringList readLines = capturedLines([&] {
        found = test::await(m_service.getApiKey(QStringLiteral("openai")));
        missing = test::await(m_service.getApiKey(QStringLiteral("gemini")));
    });
    EXPECT_EQ(found, kSecret);
    EXPECT_EQ(missing, std::nullopt);
    EXPECT_EQ(readLines,
              QStringList({QStringLiteral("SecureStorage: Read key for openai: Found"),
                           QStringLiteral("SecureStorage: Read key for gemini: Not Found")}));
    expectNoPartOf(kSecret, saveLines + readLines);
    // The entry name is the prefix and the provider id, nothing else.
    EXPECT_EQ(m_store->map().value(QStringLiteral("orvanto_key_openai")), kSecret);
}

TEST_F(SecureStorageServiceTest, ValuesAreStoredExactlyAsGiven)
{
    const QString values[] = {QStringLiteral("  key with spaces  "), QString(),
                              QString::fromUtf8("\xF0\x9F\x94\x91-\xC3\xA9\t\"{}\"")};
    for (const QString &value : values) {
        test::await(m_service.saveApiKey(QStringLiteral("openai"), value));
        // An empty value is a stored value, not a missing one.
        EXPECT_EQ(test::await(m_service.getApiKey(QStringLiteral("openai"))), value);
    }
}

TEST_F(SecureStorageServiceTest, ListingFiltersByPrefixAndCountsEverythingFirst)
{
    m_store = std::make_shared<InMemoryCredentialStore>(CredentialMap(CredentialEntries{
            {QStringLiteral("orvanto_key_gemini"), QStringLiteral("g")},
            {QStringLiteral("other_app_token"), QStringLiteral("x")},
            {QStringLiteral("ORVANTO_KEY_upper"), QStringLiteral("u")},
            {QStringLiteral("orvanto_key_openai"), QStringLiteral("o")},
            {QStringLiteral("orvanto_key_"), QStringLiteral("empty id")},
    }));
    SecureStorageService service(m_store);
    Keys keys;
    const QStringList lines = capturedLines([&] { keys = test::await(service.getAllKeys()); });
    EXPECT_EQ(keys,
              Keys({{QStringLiteral("gemini"), QStringLiteral("g")},
                    {QStringLiteral("openai"), QStringLiteral("o")},
                    {QString(), QStringLiteral("empty id")}}));
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("SecureStorage: Reading all keys..."),
                           QStringLiteral("SecureStorage: Read all successful. Count: 5"),
                           QStringLiteral("SecureStorage: Filtered keys count: 3")}));
}

TEST_F(SecureStorageServiceTest, EmptyStoreListsNothingWithZeroCounts)
{
    Keys keys{{QStringLiteral("stale"), QStringLiteral("x")}};
    const QStringList lines = capturedLines([&] { keys = test::await(m_service.getAllKeys()); });
    EXPECT_TRUE(keys.isEmpty());
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("SecureStorage: Reading all keys..."),
                           QStringLiteral("SecureStorage: Read all successful. Count: 0"),
                           QStringLiteral("SecureStorage: Filtered keys count: 0")}));
}

TEST_F(SecureStorageServiceTest, ReplaceKeepsPlaceAndDeleteThenSaveGoesLast)
{
    const auto save = [&](const char *id, const char *key) {
        test::await(m_service.saveApiKey(QString::fromLatin1(id), QString::fromLatin1(key)));
    };
    save("openai", "o1");
    save("gemini", "g1");
    save("openai", "o2");
    EXPECT_EQ(test::await(m_service.getAllKeys()),
              Keys({{QStringLiteral("openai"), QStringLiteral("o2")},
                    {QStringLiteral("gemini"), QStringLiteral("g1")}}));

    test::await(m_service.deleteApiKey(QStringLiteral("openai")));
    save("openai", "o3");
    EXPECT_EQ(test::await(m_service.getAllKeys()),
              Keys({{QStringLiteral("gemini"), QStringLiteral("g1")},
                    {QStringLiteral("openai"), QStringLiteral("o3")}}));
}

TEST_F(SecureStorageServiceTest, DeletingAMissingKeyIsSilentAndLeavesOthers)
{
    test::await(m_service.saveApiKey(QStringLiteral("gemini"), QStringLiteral("g")));
    const int writes = m_store->storeCount();
    const QStringList lines
            = capturedLines([&] { test::await(m_service.deleteApiKey(QStringLiteral("openai"))); });
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(m_store->storeCount(), writes);
    EXPECT_EQ(test::await(m_service.getApiKey(QStringLiteral("gemini"))), QStringLiteral("g"));
}

TEST_F(SecureStorageServiceTest, EachOperationFailsInItsOwnWay)
{
    test::await(m_service.saveApiKey(QStringLiteral("openai"), kSecret));
    m_store->setFailure(QStringLiteral("keyring is locked"));

    std::optional<QString> read = kSecret;
    QStringList lines = capturedLines(
            [&] { read = test::await(m_service.getApiKey(QStringLiteral("openai"))); });
    EXPECT_EQ(read, std::nullopt) << "a failed read looks like a provider without a key";
    EXPECT_EQ(lines,
              QStringList(QStringLiteral(
                      "SecureStorage: Error reading key for openai: keyring is locked")));

    lines = capturedLines([&] {
        try {
            test::await(m_service.saveApiKey(QStringLiteral("gemini"), kSecret));
            ADD_FAILURE() << "save reported success";
        } catch (const CredentialStoreError &error) {
            EXPECT_STREQ(error.what(), "keyring is locked");
        }
    });
    EXPECT_EQ(lines,
              QStringList(
                      {QStringLiteral("SecureStorage: Writing key for gemini..."),
                       QStringLiteral(
                               "SecureStorage: Error writing key for gemini: keyring is locked")}));

    lines = capturedLines([&] {
        EXPECT_THROW(test::await(m_service.deleteApiKey(QStringLiteral("openai"))),
                     CredentialStoreError);
    });
    EXPECT_TRUE(lines.isEmpty());

    lines = capturedLines([&] {
        try {
            (void)test::await(m_service.getAllKeys());
            ADD_FAILURE() << "listing reported success";
        } catch (const CredentialStoreError &error) {
            EXPECT_STREQ(error.what(), "keyring is locked");
        }
    });
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("SecureStorage: Reading all keys..."),
                           QStringLiteral(
                                   "SecureStorage: Error reading all keys: keyring is locked")}));

    // Nothing was changed by the failed calls.
    m_store->setFailure(std::nullopt);
    EXPECT_EQ(m_store->map().entries(),
              CredentialEntries({{QStringLiteral("orvanto_key_openai"), kSecret}}));
}

TEST_F(SecureStorageServiceTest, QuickSavesBothPersistAndListingSeesWholeStates)
{
    m_store->setAsynchronous(true);
    Keys listed;
    const QStringList lines = capturedLines([&] {
        // Started without awaiting each other, as a controller handling events concurrently does.
        auto saveOpenAi = m_service.saveApiKey(QStringLiteral("openai"), QStringLiteral("o"));
        auto saveGemini = m_service.saveApiKey(QStringLiteral("gemini"), QStringLiteral("g"));
        auto list = m_service.getAllKeys();
        auto removeOpenAi = m_service.deleteApiKey(QStringLiteral("openai"));
        auto read = m_service.getApiKey(QStringLiteral("openai"));
        test::await(std::move(saveOpenAi));
        test::await(std::move(saveGemini));
        listed = test::await(std::move(list));
        test::await(std::move(removeOpenAi));
        EXPECT_EQ(test::await(std::move(read)), std::nullopt);
    });
    EXPECT_EQ(listed,
              Keys({{QStringLiteral("openai"), QStringLiteral("o")},
                    {QStringLiteral("gemini"), QStringLiteral("g")}}));
    EXPECT_EQ(m_store->map().entries(),
              CredentialEntries({{QStringLiteral("orvanto_key_gemini"), QStringLiteral("g")}}));
    // The first lines of each call are printed at once; the outcomes follow in call order.
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("SecureStorage: Writing key for openai..."),
                           QStringLiteral("SecureStorage: Writing key for gemini..."),
                           QStringLiteral("SecureStorage: Reading all keys..."),
                           QStringLiteral("SecureStorage: Write successful for openai"),
                           QStringLiteral("SecureStorage: Write successful for gemini"),
                           QStringLiteral("SecureStorage: Read all successful. Count: 2"),
                           QStringLiteral("SecureStorage: Filtered keys count: 2"),
                           QStringLiteral("SecureStorage: Read key for openai: Not Found")}));
}
