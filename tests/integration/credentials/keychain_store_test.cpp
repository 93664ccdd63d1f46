// The Linux backend against a real Secret Service: run under tools/test-env.sh, which provides a
// private D-Bus session with an unlocked throwaway GNOME Keyring.
#include "infrastructure/storage/secure_storage_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <functional>

using orvanto::CredentialStoreError;
using orvanto::KeychainCredentialStore;
using orvanto::SecureStorageService;
namespace test = orvanto::test;

namespace {

using Keys = QList<QPair<QString, QString>>;

QStringList capturedLines(const std::function<void()> &action)
{
    testing::internal::CaptureStdout();
    action();
    QStringList lines = QString::fromStdString(testing::internal::GetCapturedStdout())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}

struct ToolResult
{
    int exitCode = -1;
    QString out;
};

ToolResult secretTool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

template<class Job> QCoro::Task<> runRaw(Job &job, const QString &key)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    QTimer::singleShot(0, &job, &QKeychain::Job::start);
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() != QKeychain::NoError)
        throw CredentialStoreError(job.errorString());
}

// Bytes that are UTF-8 are stored as text, as the store itself writes its map; others as binary.
QCoro::Task<> writeRawItem(QString service, QString key, QByteArray bytes)
{
    QKeychain::WritePasswordJob job(service);
    if (QString::fromUtf8(bytes).toUtf8() == bytes)
        job.setTextData(QString::fromUtf8(bytes));
    else
        job.setBinaryData(bytes);
    co_await runRaw(job, key);
}

QCoro::Task<QByteArray> readRawItem(QString service, QString key)
{
    QKeychain::ReadPasswordJob job(service);
    co_await runRaw(job, key);
    co_return job.binaryData();
}

QCoro::Task<> deleteRawItem(QString service, QString key)
{
    QKeychain::DeletePasswordJob job(service);
    co_await runRaw(job, key);
}

// Each test has its own keyring item, named after the test, so tests stay independent when ctest
// runs them in parallel against the same keyring.
class KeychainStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
                << "needs a Secret Service: run under tools/test-env.sh";
        m_service = QStringLiteral("orvanto-test-")
                + QString::fromLatin1(
                            testing::UnitTest::GetInstance()->current_test_info()->name());
        m_store = std::make_shared<KeychainCredentialStore>(m_service);
        m_keys = std::make_unique<SecureStorageService>(m_store);
    }

    void TearDown() override
    {
        if (!m_store)
            return;
        // Removing every entry removes the item itself.
        const auto remaining = test::await(m_store->readAll());
        for (const auto &entry : remaining)
            test::await(m_store->remove(entry.first));
    }

    [[nodiscard]] ToolResult lookupItem() const
    {
        return secretTool({QStringLiteral("lookup"), QStringLiteral("server"), m_service,
                           QStringLiteral("user"), m_store->key()});
    }

    QString m_service;
    std::shared_ptr<KeychainCredentialStore> m_store;
    std::unique_ptr<SecureStorageService> m_keys;
};

} // namespace

TEST_F(KeychainStoreTest, KeysRoundTripInOrderThroughTheKeyring)
{
    const QString spaced = QStringLiteral("  sk-with spaces\t ");
    test::await(m_keys->saveApiKey(QStringLiteral("openai"), spaced));
    test::await(m_keys->saveApiKey(QStringLiteral("gemini"), QStringLiteral("AIza-g1")));
    test::await(m_keys->saveApiKey(QStringLiteral("openai"), spaced + QStringLiteral("2")));

    // A second service on its own store instance sees what the first wrote: it is in the keyring.
    SecureStorageService other(std::make_shared<KeychainCredentialStore>(m_service));
    EXPECT_EQ(test::await(other.getApiKey(QStringLiteral("openai"))), spaced + QStringLiteral("2"));
    EXPECT_EQ(test::await(other.getApiKey(QStringLiteral("anthropic"))), std::nullopt);
    EXPECT_EQ(test::await(other.getAllKeys()),
              Keys({{QStringLiteral("openai"), spaced + QStringLiteral("2")},
                    {QStringLiteral("gemini"), QStringLiteral("AIza-g1")}}));

    test::await(m_keys->deleteApiKey(QStringLiteral("openai")));
    test::await(m_keys->deleteApiKey(QStringLiteral("openai")));
    test::await(m_keys->saveApiKey(QStringLiteral("openai"), QStringLiteral("o3")));
    EXPECT_EQ(test::await(other.getAllKeys()),
              Keys({{QStringLiteral("gemini"), QStringLiteral("AIza-g1")},
                    {QStringLiteral("openai"), QStringLiteral("o3")}}));
}

TEST_F(KeychainStoreTest, UnrelatedEntriesCountOnlyInTheFirstCount)
{
    test::await(m_store->write(QStringLiteral("other_app_token"), QStringLiteral("x")));
    test::await(m_keys->saveApiKey(QStringLiteral("gemini"), QStringLiteral("g")));
    Keys keys;
    const QStringList lines = capturedLines([&] { keys = test::await(m_keys->getAllKeys()); });
    EXPECT_EQ(keys, Keys({{QStringLiteral("gemini"), QStringLiteral("g")}}));
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("SecureStorage: Reading all keys..."),
                           QStringLiteral("SecureStorage: Read all successful. Count: 2"),
                           QStringLiteral("SecureStorage: Filtered keys count: 1")}));
}

TEST_F(KeychainStoreTest, TheWholeMapIsOneSecretServiceItem)
{
    test::await(m_keys->saveApiKey(QStringLiteral("openai"), QStringLiteral("o")));
    test::await(m_keys->saveApiKey(QStringLiteral("gemini"), QStringLiteral("g")));

    const ToolResult items = secretTool({QStringLiteral("search"), QStringLiteral("--all"),
                                         QStringLiteral("server"), m_service});
    EXPECT_EQ(items.exitCode, 0);
    EXPECT_EQ(items.out.count(QStringLiteral("\nsecret = ")), 1) << items.out.toStdString();

    const ToolResult item = lookupItem();
    EXPECT_EQ(item.exitCode, 0);
    EXPECT_EQ(item.out, QStringLiteral(R"({"orvanto_key_openai":"o","orvanto_key_gemini":"g"})"));

    // Deleting a missing key leaves the item as it was; deleting the last key removes the item.
    test::await(m_keys->deleteApiKey(QStringLiteral("missing")));
    EXPECT_EQ(lookupItem().out, item.out);
    test::await(m_keys->deleteApiKey(QStringLiteral("openai")));
    test::await(m_keys->deleteApiKey(QStringLiteral("gemini")));
    EXPECT_NE(lookupItem().exitCode, 0) << "an empty map leaves no item behind";
    EXPECT_TRUE(test::await(m_keys->getAllKeys()).isEmpty());
}

// A damaged item may still hold keys the user can recover: it is kept under a name of its own,
// the operation that found it fails without quoting it, and the store starts empty.
TEST_F(KeychainStoreTest, DamagedItemIsKeptAsideAndTheStoreStartsEmpty)
{
    struct Case
    {
        const char *name;
        QByteArray stored;
        const char *reason;
    };
    const Case cases[] = {
            {"cut JSON", R"({"orvanto_key_openai":"sk-Qv7Zx9Jw)", "not valid JSON"},
            {"JSON that is not an object", R"(["orvanto_key_openai","sk-Qv7Zx9Jw"])",
             "JSON is not an object."},
            {"bytes that are not UTF-8", "\xff\xfe{\"sk-Qv7Zx9Jw\"\x80", "not valid JSON"},
    };
    QStringList asides;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::await(writeRawItem(m_service, m_store->key(), c.stored));
        const QStringList lines = capturedLines(
                [&] { EXPECT_THROW(test::await(m_keys->getAllKeys()), CredentialStoreError); });
        ASSERT_EQ(lines.size(), 2);
        const QString error = lines[1];
        EXPECT_TRUE(error.startsWith(QStringLiteral("SecureStorage: Error reading all keys: ")))
                << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("Qv7"))) << error.toStdString();

        const auto kept
                = QRegularExpression(QStringLiteral("The damaged keyring item was kept as "
                                                    "\"([^\"]+)\" \\(service \"(.+)\"\\)\\.$"))
                          .match(error);
        ASSERT_TRUE(kept.hasMatch()) << error.toStdString();
        EXPECT_EQ(kept.captured(2), m_service);
        const QString aside = kept.captured(1);
        EXPECT_TRUE(aside.startsWith(m_store->key() + QStringLiteral(".corrupt-")))
                << aside.toStdString();
        EXPECT_FALSE(asides.contains(aside)) << "an earlier damaged item was overwritten";
        asides.append(aside);
        EXPECT_EQ(test::await(readRawItem(m_service, aside)), c.stored);
        EXPECT_NE(lookupItem().exitCode, 0) << "the damaged item still blocks the store";

        EXPECT_TRUE(test::await(m_keys->getAllKeys()).isEmpty());
    }
    // Every damaged item is still there after the others.
    for (qsizetype i = 0; i < asides.size(); ++i)
        EXPECT_EQ(test::await(readRawItem(m_service, asides[i])), cases[i].stored);

    test::await(m_keys->saveApiKey(QStringLiteral("gemini"), QStringLiteral("g")));
    EXPECT_EQ(test::await(m_keys->getAllKeys()),
              Keys({{QStringLiteral("gemini"), QStringLiteral("g")}}));
    for (const QString &aside : asides)
        test::await(deleteRawItem(m_service, aside));
}

// Without a reachable Secret Service every operation fails with a clear message, reading turns
// that into "no key", and the key the user tried to save appears in no file.
TEST(KeychainWithoutSecretServiceTest, EveryOperationFailsClearlyAndNothingLandsOnDisk)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + root.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));

    const QString secret = QStringLiteral("sk-Qv7Zx9Jw2LmPlain");
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(root.path());
    probe.start(QStringLiteral(KEYRING_PROBE), {secret});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    const QString noKeyring
            = QStringLiteral("No system keyring is available: a Secret Service provider such as "
                             "GNOME Keyring or KWallet must be running and unlocked (");
    const QStringList expectedStarts = {
            QStringLiteral("SecureStorage: Error reading key for openai: ") + noKeyring,
            QStringLiteral("get: nothing"),
            QStringLiteral("SecureStorage: Writing key for openai..."),
            QStringLiteral("SecureStorage: Error writing key for openai: ") + noKeyring,
            QStringLiteral("save: CredentialStoreError: ") + noKeyring,
            QStringLiteral("delete: CredentialStoreError: ") + noKeyring,
            QStringLiteral("SecureStorage: Reading all keys..."),
            QStringLiteral("SecureStorage: Error reading all keys: ") + noKeyring,
            QStringLiteral("list: CredentialStoreError: ") + noKeyring,
    };
    ASSERT_EQ(lines.size(), expectedStarts.size()) << out.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(expectedStarts[i])) << lines[i].toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("Qv7")));

    QDirIterator files(root.path(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_FALSE(file.readAll().contains("Qv7Zx9Jw")) << file.fileName().toStdString();
    }
}
