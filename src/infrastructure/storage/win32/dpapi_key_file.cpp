#include "infrastructure/storage/win32/dpapi_key_file.h"

#include <windows.h>
#include <dpapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <utility>

namespace orvanto::win32 {

namespace {

std::string SystemErrorText(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length
            = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                     | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                             nullptr, nullptr);
        utf8.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                            nullptr);
    }
    LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
        utf8.pop_back();
    char code[32];
    std::snprintf(code, sizeof(code), "error %lu", static_cast<unsigned long>(error));
    return utf8.empty() ? std::string(code) : utf8 + " (" + code + ")";
}

// Keys must not linger in freed memory longer than needed.
void Wipe(std::string &text)
{
    SecureZeroMemory(text.data(), text.size());
    text.clear();
}

class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) { }
    ~Handle()
    {
        if (valid())
            CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    [[nodiscard]] bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE get() const { return m_handle; }
    void close()
    {
        if (valid())
            CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE));
    }

private:
    HANDLE m_handle;
};

std::wstring ParentFolder(const std::wstring &path)
{
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

void EnsureFolder(const std::wstring &folder)
{
    if (folder.empty())
        return;
    const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS)
        throw KeyFileError("Could not create the key file's folder: "
                           + SystemErrorText(static_cast<DWORD>(result)));
}

std::wstring Timestamp()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    wchar_t text[32];
    swprintf(text, std::size(text), L"%04u%02u%02uT%02u%02u%02uZ", now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond);
    return text;
}

} // namespace

std::string DpapiProtector::Protect(std::string_view plain)
{
    DATA_BLOB input{static_cast<DWORD>(plain.size()),
                    reinterpret_cast<BYTE *>(const_cast<char *>(plain.data()))};
    DATA_BLOB output{};
    if (!CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, 0, &output))
        throw KeyFileError("Could not encrypt the keys: " + SystemErrorText(GetLastError()));
    std::string sealed(reinterpret_cast<const char *>(output.pbData), output.cbData);
    LocalFree(output.pbData);
    return sealed;
}

std::string DpapiProtector::Unprotect(std::string_view sealed)
{
    DATA_BLOB input{static_cast<DWORD>(sealed.size()),
                    reinterpret_cast<BYTE *>(const_cast<char *>(sealed.data()))};
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, 0, &output))
        throw KeyFileError("The key file could not be decrypted: "
                           + SystemErrorText(GetLastError()));
    std::string plain(reinterpret_cast<const char *>(output.pbData), output.cbData);
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return plain;
}

DpapiKeyFile::DpapiKeyFile(std::wstring path, std::shared_ptr<DataProtector> protector)
    : m_path(std::move(path)), m_protector(std::move(protector))
{ }

std::wstring DpapiKeyFile::DefaultPath()
{
    wchar_t *folder = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)))
        path = folder;
    CoTaskMemFree(folder);
    if (path.empty())
        throw KeyFileError("The application data folder is not known.");
    return path + L"\\orvanto\\keys.dat";
}

KeyMap DpapiKeyFile::Load()
{
    Handle file(CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        // Not "empty": a later write would then replace every stored key with one.
        throw KeyFileError("Could not open the key file: " + SystemErrorText(error));
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        throw KeyFileError("Could not read the key file: " + SystemErrorText(GetLastError()));
    if (size.QuadPart > 16 * 1024 * 1024)
        MoveAsideAndThrow("The key file is too large to be a key file.");
    std::string sealed(static_cast<size_t>(size.QuadPart), '\0');
    DWORD done = 0;
    if (!sealed.empty()
        && (!ReadFile(file.get(), sealed.data(), static_cast<DWORD>(sealed.size()), &done, nullptr)
            || done != sealed.size()))
        throw KeyFileError("Could not read the key file: " + SystemErrorText(GetLastError()));
    file.close();

    std::string json;
    try {
        json = m_protector->Unprotect(sealed);
    } catch (const KeyFileError &error) {
        MoveAsideAndThrow(error.what());
    }
    try {
        KeyMap map = KeyMap::fromJson(json);
        Wipe(json);
        return map;
    } catch (const KeyFileError &error) {
        Wipe(json);
        MoveAsideAndThrow(error.what());
    }
}

void DpapiKeyFile::Save(const KeyMap &map)
{
    std::string json = map.toJson();
    std::string sealed;
    try {
        sealed = m_protector->Protect(json);
    } catch (...) {
        Wipe(json);
        throw;
    }
    Wipe(json);

    EnsureFolder(ParentFolder(m_path));
    const std::wstring temporary = m_path + L".tmp";
    Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throw KeyFileError("Could not write the key file: " + SystemErrorText(GetLastError()));
    DWORD done = 0;
    const bool written = WriteFile(file.get(), sealed.data(), static_cast<DWORD>(sealed.size()),
                                   &done, nullptr)
            && done == sealed.size() && FlushFileBuffers(file.get());
    const DWORD writeError = GetLastError();
    file.close();
    if (!written) {
        DeleteFileW(temporary.c_str());
        throw KeyFileError("Could not write the key file: " + SystemErrorText(writeError));
    }
    if (!MoveFileExW(temporary.c_str(), m_path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        throw KeyFileError("Could not replace the key file: " + SystemErrorText(error));
    }
}

std::optional<std::string> DpapiKeyFile::Read(std::string_view name)
{
    return Load().value(name);
}

void DpapiKeyFile::Write(std::string_view name, std::string_view value)
{
    KeyMap map = Load();
    map.set(name, value);
    Save(map);
}

void DpapiKeyFile::Remove(std::string_view name)
{
    KeyMap map = Load();
    if (map.remove(name))
        Save(map);
}

void DpapiKeyFile::MoveAsideAndThrow(const std::string &reason)
{
    const std::wstring stem = m_path + L".corrupt-" + Timestamp();
    std::wstring aside = stem;
    for (int attempt = 2; attempt < 100; ++attempt) {
        if (MoveFileExW(m_path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
            throw KeyFileError(reason, aside);
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            break;
        aside = stem + L"-" + std::to_wstring(attempt);
    }
    // Keep the file where it is rather than lose it; every operation fails until it is dealt with.
    throw KeyFileError(reason + " It could not be moved aside: " + SystemErrorText(GetLastError()));
}

} // namespace orvanto::win32
