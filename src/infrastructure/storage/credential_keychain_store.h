#pragma once

#include "infrastructure/storage/credential_store.h"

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
    QString m_service;
    QString m_key;
};

} // namespace orvanto
