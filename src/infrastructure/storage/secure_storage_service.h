#pragma once

#include "infrastructure/storage/credential_keychain_store.h"
#include "infrastructure/storage/credential_store.h"

#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orvanto {

// One API key per provider in the user's credential store, under "orvanto_key_" + provider id.
// No cache: every call goes to the store, so a saved key is seen by the very next read.
// Console lines carry the provider id and the outcome only, never a key or part of one.
class SecureStorageService
{
public:
    static constexpr auto keyPrefix = "orvanto_key_";

    SecureStorageService();
    explicit SecureStorageService(std::shared_ptr<CredentialStore> store);

    // Any failure is printed and reported as "no key".
    QCoro::Task<std::optional<QString>> getApiKey(QString providerId);
    // Prints, then rethrows the store's error unchanged.
    QCoro::Task<> saveApiKey(QString providerId, QString apiKey);
    // Removing a missing key is no error. Failures propagate unchanged and print nothing.
    QCoro::Task<> deleteApiKey(QString providerId);
    // Provider id -> key in store order; entries without the prefix are ignored.
    // Prints, then rethrows the store's error unchanged.
    QCoro::Task<QList<QPair<QString, QString>>> getAllKeys();

    [[nodiscard]] const std::shared_ptr<CredentialStore> &store() const { return m_store; }

private:
    std::shared_ptr<CredentialStore> m_store;
};

} // namespace orvanto
