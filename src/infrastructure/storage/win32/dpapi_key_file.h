#pragma once

#include "infrastructure/storage/win32/key_map.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto::win32 {

// Seals and opens the key file's bytes. Both throw KeyFileError.
class DataProtector
{
public:
    virtual ~DataProtector() = default;
    [[nodiscard]] virtual std::string Protect(std::string_view plain) = 0;
    [[nodiscard]] virtual std::string Unprotect(std::string_view sealed) = 0;
};

// The Windows data-protection API for the current user: no data description, no extra entropy,
// no prompt, so only the same Windows account can open the file.
class DpapiProtector : public DataProtector
{
public:
    [[nodiscard]] std::string Protect(std::string_view plain) override;
    [[nodiscard]] std::string Unprotect(std::string_view sealed) override;
};

// The API keys on Windows: one file holding the whole ordered name -> value map as JSON, sealed
// with DPAPI. Every change rewrites the whole file through a temporary file that then replaces it,
// so a crash leaves either the old or the new file, never half of one. A file that cannot be
// opened or parsed is moved aside (never deleted: it may open again once the user's profile is
// restored) and the failing operation reports why; the next one starts from an empty map.
// Operations are synchronous and must not overlap; the caller runs them one at a time.
class DpapiKeyFile
{
public:
    explicit DpapiKeyFile(std::wstring path,
                          std::shared_ptr<DataProtector> protector
                          = std::make_shared<DpapiProtector>());

    // %APPDATA%\orvanto\keys.dat
    [[nodiscard]] static std::wstring DefaultPath();

    [[nodiscard]] const std::wstring &path() const { return m_path; }

    // A missing file is an empty map.
    [[nodiscard]] KeyMap Load();
    // Leaves the file as it was when sealing or writing fails.
    void Save(const KeyMap &map);

    [[nodiscard]] std::optional<std::string> Read(std::string_view name);
    void Write(std::string_view name, std::string_view value);
    // Removing a missing entry leaves the file untouched.
    void Remove(std::string_view name);
    [[nodiscard]] KeyMap ReadAll() { return Load(); }

private:
    [[noreturn]] void MoveAsideAndThrow(const std::string &reason);

    std::wstring m_path;
    std::shared_ptr<DataProtector> m_protector;
};

} // namespace orvanto::win32
