#include "infrastructure/storage/win32/dpapi_credential_store.h"

#include <utility>

namespace orvanto {

DpapiCredentialStore::DpapiCredentialStore()
    : DpapiCredentialStore(win32::DpapiKeyFile::DefaultPath())
{ }

DpapiCredentialStore::DpapiCredentialStore(std::wstring path) : m_file(std::move(path)) { }

QCoro::Task<CredentialMap> DpapiCredentialStore::loadMap()
{
    CredentialEntries entries;
    try {
        // Named: a range-for over the entries of a temporary would read them after it is gone.
        const win32::KeyMap keys = m_file.Load();
        for (const auto &[name, value] : keys.entries())
            entries.append({QString::fromStdString(name), QString::fromStdString(value)});
    } catch (const win32::KeyFileError &error) {
        throw CredentialStoreError(std::string(error.what()));
    }
    co_return CredentialMap(std::move(entries));
}

QCoro::Task<> DpapiCredentialStore::storeMap(CredentialMap map)
{
    win32::KeyMap keys;
    for (const auto &[name, value] : map.entries())
        keys.set(name.toStdString(), value.toStdString());
    try {
        m_file.Save(keys);
    } catch (const win32::KeyFileError &error) {
        throw CredentialStoreError(std::string(error.what()));
    }
    co_return;
}

} // namespace orvanto
