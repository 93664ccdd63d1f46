#include "infrastructure/storage/credential_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

using orvanto::CredentialEntries;
using orvanto::CredentialMap;
using orvanto::CredentialStoreError;
using orvanto::InMemoryCredentialStore;
namespace test = orvanto::test;

namespace {

QString describe(const CredentialEntries &entries)
{
    QStringList parts;
    for (const auto &[name, value] : entries)
        parts << name + QLatin1Char('=') + value;
    return parts.join(QLatin1Char(';'));
}

// Each helper records when its operation has finished, so the test can see completion order.
QCoro::Task<> writeAndLog(InMemoryCredentialStore *store, QString name, QString value,
                          QStringList *log)
{
    co_await store->write(name, value);
    log->append(QStringLiteral("write ") + name);
}

QCoro::Task<> removeAndLog(InMemoryCredentialStore *store, QString name, QStringList *log)
{
    co_await store->remove(name);
    log->append(QStringLiteral("remove ") + name);
}

QCoro::Task<> readAllAndLog(InMemoryCredentialStore *store, QStringList *log)
{
    const CredentialEntries entries = co_await store->readAll();
    log->append(QStringLiteral("list ") + describe(entries));
}

QCoro::Task<> readAndLog(InMemoryCredentialStore *store, QString name, QStringList *log)
{
    const auto value = co_await store->read(name);
    log->append(QStringLiteral("read ") + name + QLatin1Char('=')
                + value.value_or(QStringLiteral("<none>")));
}

} // namespace

// The in-memory store hands control back to the event loop between loading and storing the
// sealed map, so without the operation queue these overlapping calls would lose writes and
// listings would see maps from the middle of the sequence.
TEST(CredentialStoreTest, OverlappingOperationsRunOneAtATimeInCallOrder)
{
    InMemoryCredentialStore store;
    store.setAsynchronous(true);
    QStringList log;

    auto t1 = writeAndLog(&store, QStringLiteral("a"), QStringLiteral("1"), &log);
    auto t2 = writeAndLog(&store, QStringLiteral("b"), QStringLiteral("2"), &log);
    auto t3 = readAllAndLog(&store, &log);
    auto t4 = removeAndLog(&store, QStringLiteral("a"), &log);
    auto t5 = readAndLog(&store, QStringLiteral("a"), &log);
    auto t6 = writeAndLog(&store, QStringLiteral("a"), QStringLiteral("3"), &log);
    auto t7 = readAllAndLog(&store, &log);
    EXPECT_TRUE(log.isEmpty()) << "operations must not finish before the event loop runs";

    test::await(std::move(t7));
    test::await(std::move(t1));
    test::await(std::move(t2));
    test::await(std::move(t3));
    test::await(std::move(t4));
    test::await(std::move(t5));
    test::await(std::move(t6));

    EXPECT_EQ(log,
              QStringList({QStringLiteral("write a"), QStringLiteral("write b"),
                           QStringLiteral("list a=1;b=2"), QStringLiteral("remove a"),
                           QStringLiteral("read a=<none>"), QStringLiteral("write a"),
                           QStringLiteral("list b=2;a=3")}));
    EXPECT_EQ(describe(store.map().entries()), QStringLiteral("b=2;a=3"));
}

TEST(CredentialStoreTest, FailedOperationReleasesItsTurn)
{
    InMemoryCredentialStore store;
    store.setAsynchronous(true);
    store.setFailure(QStringLiteral("keyring locked"));
    auto first = store.write(QStringLiteral("a"), QStringLiteral("1"));
    auto second = store.readAll();
    EXPECT_THROW(test::await(std::move(first)), CredentialStoreError);
    EXPECT_THROW(test::await(std::move(second)), CredentialStoreError);

    store.setFailure(std::nullopt);
    test::await(store.write(QStringLiteral("b"), QStringLiteral("2")));
    EXPECT_EQ(describe(test::await(store.readAll())), QStringLiteral("b=2"));
}

TEST(CredentialStoreTest, RemovingAMissingEntryDoesNotRewriteTheMap)
{
    InMemoryCredentialStore store(
            CredentialMap(CredentialEntries{{QStringLiteral("a"), QStringLiteral("1")}}));
    test::await(store.remove(QStringLiteral("missing")));
    EXPECT_EQ(store.storeCount(), 0);
    test::await(store.remove(QStringLiteral("a")));
    EXPECT_EQ(store.storeCount(), 1);
    EXPECT_TRUE(store.map().isEmpty());
}
