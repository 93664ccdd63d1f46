#pragma once

#include "infrastructure/storage/credential_store.h"

namespace QKeychain {
class Job;
}

namespace orvanto {

// The Linux backend: the whole map sealed as one Secret Service item (GNOME Keyring, KWallet)
// through QtKeychain. The plaintext fallback of QtKeychain is never enabled, so without a running
// and unlocked Secret Service every operation fails instead of writing keys to disk in the clear.
class KeychainCredentialStore : public CredentialStore
{
public:
    static constexpr auto defaultService = "orvanto";
    static constexpr auto defaultKey = "orvanto_credentials";

    explicit KeychainCredentialStore(QString service = QString::fromLatin1(defaultService),
                                     QString key = QString::fromLatin1(defaultKey));

    [[nodiscard]] QString service() const { return m_service; }
    [[nodiscard]] QString key() const { return m_key; }

protected:
    QCoro::Task<CredentialMap> loadMap() override;
    QCoro::Task<> storeMap(CredentialMap map) override;

private:
    // Copies a damaged item's bytes to a new item named after the key, ".corrupt-" and the UTC
    // time, then removes the damaged one. Returns the new item's key.
    QCoro::Task<QString> keepAside(QByteArray data);
    [[nodiscard]] CredentialStoreError damagedItemKept(const QKeychain::Job &job) const;

    QString m_service;
    QString m_key;
};

} // namespace orvanto
