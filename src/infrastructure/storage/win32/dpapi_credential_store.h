#pragma once

#include "infrastructure/storage/win32/dpapi_key_file.h"
#include "infrastructure/storage/credential_store.h"

namespace orvanto {

// The key store's backend on Windows: the sealed map is the DPAPI key file in the user's
// application data. The operation queue of CredentialStore keeps its read-modify-write cycles
// from overlapping.
class DpapiCredentialStore : public CredentialStore
{
public:
    DpapiCredentialStore();
    explicit DpapiCredentialStore(std::wstring path);

protected:
    QCoro::Task<CredentialMap> loadMap() override;
    QCoro::Task<> storeMap(CredentialMap map) override;

private:
    win32::DpapiKeyFile m_file;
};

} // namespace orvanto
