#include "test_harness.h"

#include "infrastructure/storage/win32/dpapi_key_file.h"

#include <algorithm>
#include <optional>

using namespace orvanto::win32;
using Entries = std::vector<KeyMap::Entry>;

namespace {

// A folder of its own under %TEMP% for each case, removed with everything in it.
class TempFolder
{
public:
    TempFolder()
    {
        static int counter = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + L"orvanto-key-file-" + std::to_wstring(GetCurrentProcessId())
                + L"-" + std::to_wstring(++counter);
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~TempFolder() { removeTree(m_path); }

    [[nodiscard]] std::wstring file(const std::wstring &name) const
    {
        return m_path + L"\\" + name;
    }
    [[nodiscard]] std::vector<std::wstring> names() const
    {
        std::vector<std::wstring> result;
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((m_path + L"\\*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE)
            return result;
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                result.push_back(name);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    static void removeTree(const std::wstring &path)
    {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring child = path + L"\\" + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(child);
                else
                    DeleteFileW(child.c_str());
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(path.c_str());
    }

    std::wstring m_path;
};

std::optional<std::string> readBytes(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

void writeBytes(const std::wstring &path, const std::string &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// The real DPAPI, with a count of the seals (each one is a rewrite of the file) and a switch that
// makes sealing fail.
class ObservedProtector : public DataProtector
{
public:
    std::string Protect(std::string_view plain) override
    {
        if (failSealing)
            throw KeyFileError("Could not encrypt the keys: refused for the test");
        ++seals;
        return m_dpapi.Protect(plain);
    }
    std::string Unprotect(std::string_view sealed) override { return m_dpapi.Unprotect(sealed); }

    int seals = 0;
    bool failSealing = false;

private:
    DpapiProtector m_dpapi;
};

template<typename Operation> std::optional<KeyFileError> errorOf(Operation operation)
{
    try {
        operation();
    } catch (const KeyFileError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

ORVANTO_TEST(missing_file_reads_empty_and_a_write_creates_folder_and_file)
{
    TempFolder folder;
    const std::wstring path = folder.file(L"orvanto\\keys.dat");
    DpapiKeyFile keys(path);
    EXPECT_TRUE(keys.ReadAll().empty());
    EXPECT_FALSE(keys.Read("orvanto_key_openai").has_value());
    keys.Remove("orvanto_key_openai");
    EXPECT_FALSE(readBytes(path).has_value());

    keys.Write("orvanto_key_openai", " sk-with-spaces ");
    keys.Write("orvanto_key_gemini", "");
    // A second object on the same file sees everything: nothing is cached.
    DpapiKeyFile again(path);
    EXPECT_EQ(again.Read("orvanto_key_openai"), std::optional<std::string>(" sk-with-spaces "));
    EXPECT_EQ(again.Read("orvanto_key_gemini"), std::optional<std::string>(""));
    EXPECT_EQ(again.ReadAll().entries(),
              (Entries{{"orvanto_key_openai", " sk-with-spaces "}, {"orvanto_key_gemini", ""}}));
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"orvanto"});
}

ORVANTO_TEST(entries_keep_the_order_of_first_writing)
{
    TempFolder folder;
    DpapiKeyFile keys(folder.file(L"keys.dat"));
    keys.Write("a", "1");
    keys.Write("b", "2");
    keys.Write("c", "3");
    keys.Write("a", "1-new"); // keeps its place
    keys.Remove("b");
    keys.Write("b", "2-new"); // removed and written again: goes last
    EXPECT_EQ(DpapiKeyFile(keys.path()).ReadAll().entries(),
              (Entries{{"a", "1-new"}, {"c", "3"}, {"b", "2-new"}}));
}

ORVANTO_TEST(every_write_rewrites_but_a_delete_only_when_the_entry_existed)
{
    TempFolder folder;
    auto protector = std::make_shared<ObservedProtector>();
    DpapiKeyFile keys(folder.file(L"keys.dat"), protector);
    keys.Write("orvanto_key_openai", "sk-1");
    keys.Write("orvanto_key_openai", "sk-1");
    EXPECT_EQ(protector->seals, 2);

    keys.Remove("orvanto_key_gemini");
    EXPECT_EQ(protector->seals, 2);
    EXPECT_EQ(keys.ReadAll().entries(), (Entries{{"orvanto_key_openai", "sk-1"}}));

    keys.Remove("orvanto_key_openai");
    EXPECT_EQ(protector->seals, 3);
    EXPECT_TRUE(keys.ReadAll().empty());
}

ORVANTO_TEST(a_failed_seal_leaves_the_file_as_it_was)
{
    TempFolder folder;
    auto protector = std::make_shared<ObservedProtector>();
    DpapiKeyFile keys(folder.file(L"keys.dat"), protector);
    keys.Write("orvanto_key_openai", "sk-old");
    const auto before = readBytes(keys.path());

    protector->failSealing = true;
    const auto writeError = errorOf([&] { keys.Write("orvanto_key_gemini", "AIza-new"); });
    const auto deleteError = errorOf([&] { keys.Remove("orvanto_key_openai"); });
    ASSERT_TRUE(writeError.has_value());
    ASSERT_TRUE(deleteError.has_value());
    EXPECT_EQ(std::string(writeError->what()), "Could not encrypt the keys: refused for the test");

    EXPECT_EQ(readBytes(keys.path()), before);
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"keys.dat"});
    protector->failSealing = false;
    EXPECT_EQ(keys.ReadAll().entries(), (Entries{{"orvanto_key_openai", "sk-old"}}));
}

ORVANTO_TEST(text_that_is_not_utf8_is_refused_without_quoting_it)
{
    TempFolder folder;
    DpapiKeyFile keys(folder.file(L"keys.dat"));
    keys.Write("orvanto_key_openai", "sk-old");
    const auto error = errorOf([&] { keys.Write("orvanto_key_gemini", "secret\xff\xfe"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(std::string(error->what()).find("secret"), std::string::npos);
    EXPECT_EQ(keys.ReadAll().entries(), (Entries{{"orvanto_key_openai", "sk-old"}}));
}

ORVANTO_TEST(members_that_are_not_strings_are_skipped)
{
    TempFolder folder;
    DpapiProtector dpapi;
    const std::wstring path = folder.file(L"keys.dat");
    writeBytes(path,
               dpapi.Protect(
                       R"({"z":"1","n":2,"o":{"x":"y"},"t":true,"nil":null,"a":"2","l":["3"]})"));
    EXPECT_EQ(DpapiKeyFile(path).ReadAll().entries(), (Entries{{"z", "1"}, {"a", "2"}}));
}

ORVANTO_TEST(an_unreadable_file_is_moved_aside_and_the_store_starts_empty)
{
    DpapiProtector dpapi;
    struct Case
    {
        const char *what;
        std::string bytes;
        std::string error; // empty: any message
    };
    const Case cases[] = {
            {"not sealed", "this was never sealed by DPAPI", ""},
            {"empty", "", ""},
            {"not JSON", dpapi.Protect(R"({"orvanto_key_openai": "sk-)"), ""},
            {"JSON array", dpapi.Protect(R"(["orvanto_key_openai", "sk-1"])"),
             "JSON is not an object."},
            {"JSON text", dpapi.Protect(R"("sk-1")"), "JSON is not an object."},
    };
    for (const Case &c : cases) {
        std::printf("    case: %s\n", c.what);
        TempFolder folder;
        const std::wstring path = folder.file(L"keys.dat");
        writeBytes(path, c.bytes);

        DpapiKeyFile keys(path);
        const auto error = errorOf([&] { static_cast<void>(keys.Read("orvanto_key_openai")); });
        ASSERT_TRUE(error.has_value());
        if (!c.error.empty())
            EXPECT_EQ(std::string(error->what()), c.error);
        EXPECT_EQ(std::string(error->what()).find("sk-"), std::string::npos);

        // Kept in the same folder under a name ending in ".corrupt-<time>", bytes unchanged.
        const auto names = folder.names();
        ASSERT_EQ(names.size(), size_t(1));
        EXPECT_EQ(names[0].rfind(L"keys.dat.corrupt-", 0), size_t(0));
        EXPECT_EQ(error->movedAsideTo(), folder.file(names[0]));
        EXPECT_EQ(readBytes(folder.file(names[0])), std::optional<std::string>(c.bytes));

        EXPECT_TRUE(keys.ReadAll().empty());
        keys.Write("orvanto_key_gemini", "AIza-1");
        EXPECT_EQ(keys.ReadAll().entries(), (Entries{{"orvanto_key_gemini", "AIza-1"}}));
    }
}

ORVANTO_TEST(a_second_corrupt_file_does_not_replace_the_first)
{
    TempFolder folder;
    const std::wstring path = folder.file(L"keys.dat");
    DpapiKeyFile keys(path);
    writeBytes(path, "first damaged file");
    static_cast<void>(errorOf([&] { static_cast<void>(keys.ReadAll()); }));
    writeBytes(path, "second damaged file");
    static_cast<void>(errorOf([&] { static_cast<void>(keys.ReadAll()); }));
    const auto names = folder.names();
    ASSERT_EQ(names.size(), size_t(2));
    std::vector<std::string> contents;
    for (const auto &name : names)
        contents.push_back(readBytes(folder.file(name)).value_or(""));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first damaged file", "second damaged file"}));
}

ORVANTO_TEST(a_file_that_cannot_be_opened_fails_instead_of_reading_empty)
{
    // Treating it as empty would let the next write replace every stored key with one.
    TempFolder folder;
    const std::wstring path = folder.file(L"keys.dat");
    CreateDirectoryW(path.c_str(), nullptr);
    DpapiKeyFile keys(path);
    EXPECT_TRUE(errorOf([&] { static_cast<void>(keys.ReadAll()); }).has_value());
    EXPECT_TRUE(errorOf([&] { keys.Write("orvanto_key_openai", "sk-1"); }).has_value());
    EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

ORVANTO_TEST(keys_and_names_never_appear_in_the_file)
{
    TempFolder folder;
    DpapiKeyFile keys(folder.file(L"keys.dat"));
    const std::string key = "sk-proj-Zx81vQ4mT7pLw2Ks9dHa";
    keys.Write("orvanto_key_openai", key);
    const std::string bytes = readBytes(keys.path()).value_or("");
    ASSERT_TRUE(!bytes.empty());
    std::wstring wideKey(key.begin(), key.end());
    const std::string utf16(reinterpret_cast<const char *>(wideKey.data()),
                            wideKey.size() * sizeof(wchar_t));
    for (const std::string &secret : {key, key.substr(8), utf16, std::string("orvanto_key_")})
        EXPECT_EQ(bytes.find(secret), std::string::npos);
    EXPECT_EQ(keys.Read("orvanto_key_openai"), std::optional<std::string>(key));
}

ORVANTO_TEST(the_default_file_lives_in_the_users_application_data)
{
    wchar_t appData[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    ASSERT_TRUE(length > 0);
    EXPECT_EQ(DpapiKeyFile::DefaultPath(), std::wstring(appData, length) + L"\\orvanto\\keys.dat");
}
