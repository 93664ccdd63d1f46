#include "infrastructure/storage/secure_storage_service.h"

#ifdef _WIN32
#include "infrastructure/storage/win32/dpapi_credential_store.h"
#endif

#include <cstdio>
#include <exception>

namespace orvanto {

namespace {

void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString entryName(const QString &providerId)
{
    return QString::fromLatin1(SecureStorageService::keyPrefix) + providerId;
}

// Only the store's own message is printed: it describes the keyring, never a stored value.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The user's credential store: the Secret Service on Linux, the DPAPI-sealed key file on Windows
// (where the program and orvanto-cli share it).
std::shared_ptr<CredentialStore> platformCredentialStore()
{
#ifdef _WIN32
    return std::make_shared<DpapiCredentialStore>();
#else
    return std::make_shared<KeychainCredentialStore>();
#endif
}

} // namespace

SecureStorageService::SecureStorageService() : SecureStorageService(platformCredentialStore()) { }

SecureStorageService::SecureStorageService(std::shared_ptr<CredentialStore> store)
    : m_store(std::move(store))
{ }

QCoro::Task<std::optional<QString>> SecureStorageService::getApiKey(QString providerId)
{
    // The frame keeps the store alive even if the service goes away while the read is pending.
    const auto store = m_store;
    std::exception_ptr failure;
    try {
        std::optional<QString> value = co_await store->read(entryName(providerId));
        printLine(QStringLiteral("SecureStorage: Read key for ") + providerId + QStringLiteral(": ")
                  + (value ? QStringLiteral("Found") : QStringLiteral("Not Found")));
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    printLine(QStringLiteral("SecureStorage: Error reading key for ") + providerId
              + QStringLiteral(": ") + errorText(failure));
    co_return std::nullopt;
}

QCoro::Task<> SecureStorageService::saveApiKey(QString providerId, QString apiKey)
{
    const auto store = m_store;
    printLine(QStringLiteral("SecureStorage: Writing key for ") + providerId
              + QStringLiteral("..."));
    std::exception_ptr failure;
    try {
        co_await store->write(entryName(providerId), apiKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        printLine(QStringLiteral("SecureStorage: Error writing key for ") + providerId
                  + QStringLiteral(": ") + errorText(failure));
        std::rethrow_exception(failure);
    }
    printLine(QStringLiteral("SecureStorage: Write successful for ") + providerId);
}

QCoro::Task<> SecureStorageService::deleteApiKey(QString providerId)
{
    const auto store = m_store;
    co_await store->remove(entryName(providerId));
}

QCoro::Task<QList<QPair<QString, QString>>> SecureStorageService::getAllKeys()
{
    const auto store = m_store;
    const QString prefix = QString::fromLatin1(keyPrefix);
    printLine(QStringLiteral("SecureStorage: Reading all keys..."));
    std::exception_ptr failure;
    try {
        const CredentialEntries entries = co_await store->readAll();
        printLine(QStringLiteral("SecureStorage: Read all successful. Count: ")
                  + QString::number(entries.size()));
        QList<QPair<QString, QString>> keys;
        for (const auto &[name, value] : entries) {
            if (name.startsWith(prefix))
                keys.append({name.mid(prefix.size()), value});
        }
        printLine(QStringLiteral("SecureStorage: Filtered keys count: ")
                  + QString::number(keys.size()));
        co_return keys;
    } catch (...) {
        failure = std::current_exception();
    }
    printLine(QStringLiteral("SecureStorage: Error reading all keys: ") + errorText(failure));
    std::rethrow_exception(failure);
}

} // namespace orvanto
