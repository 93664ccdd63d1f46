// Starts the real runner program (built with the fake engine) and looks at it from outside, as the
// user and Windows see it: where its window appears at each DPI, when it shows, how it ends.
#include "test_harness.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t *desktopKey = L"Control Panel\\Desktop";

// Sets the user's DPI for programs started from now on and puts the old value back at the end.
class LogPixels
{
public:
    explicit LogPixels(DWORD dpi)
    {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                         &value, &size)
            == ERROR_SUCCESS)
            m_previous = value;
        RegSetKeyValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
    }
    ~LogPixels()
    {
        if (m_previous)
            RegSetKeyValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels", REG_DWORD, &*m_previous,
                            sizeof(DWORD));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels");
    }

private:
    std::optional<DWORD> m_previous;
};

class ScopedEnvironment
{
public:
    ScopedEnvironment(const wchar_t *name, const std::wstring &value) : m_name(name)
    {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnvironment() { SetEnvironmentVariableW(m_name, nullptr); }

private:
    const wchar_t *m_name;
};

std::wstring programCommandLine()
{
    return L"\"" + orvanto::test::selfFolder() + L"orvanto.exe\"";
}

struct Search
{
    DWORD processId;
    HWND found;
};

HWND mainWindowOf(DWORD processId)
{
    Search search{processId, nullptr};
    EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto *search = reinterpret_cast<Search *>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t className[64];
                GetClassNameW(window, className, 64);
                if (owner == search->processId
                    && std::wstring(className) == L"ORVANTO_RUNNER_WINDOW") {
                    search->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct Observed
{
    bool shownAtFirstFrame = false;
    std::wstring title;
    RECT window{};
    RECT client{};
    RECT view{};
    DWORD exitCode = 0;
};

// Starts the program, waits for its first frame, looks at its window and closes it.
std::optional<Observed> runAndClose()
{
    wchar_t eventName[64];
    swprintf(eventName, 64, L"orvanto-test-first-frame-%lu-%lu", GetCurrentProcessId(),
             GetTickCount());
    HANDLE firstFrame = CreateEventW(nullptr, TRUE, FALSE, eventName);
    ScopedEnvironment frameEvent(L"ORVANTO_FAKE_ENGINE_FRAME_EVENT", eventName);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::wstring commandLine = programCommandLine();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        CloseHandle(firstFrame);
        return std::nullopt;
    }
    // Guards against a hang only; a healthy run signals within a moment.
    HANDLE waits[] = {firstFrame, process.hProcess};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 120000);
    Observed observed;
    HWND window = woke == WAIT_OBJECT_0 ? mainWindowOf(process.dwProcessId) : nullptr;
    if (window) {
        observed.shownAtFirstFrame = IsWindowVisible(window) != FALSE;
        wchar_t title[64] = {};
        GetWindowTextW(window, title, 64);
        observed.title = title;
        GetWindowRect(window, &observed.window);
        GetClientRect(window, &observed.client);
        if (HWND view = GetWindow(window, GW_CHILD)) {
            GetWindowRect(view, &observed.view);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&observed.view), 2);
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        TerminateProcess(process.hProcess, 99);
    }
    WaitForSingleObject(process.hProcess, 120000);
    GetExitCodeProcess(process.hProcess, &observed.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(firstFrame);
    if (!window)
        return std::nullopt;
    return observed;
}

// Exactly this line (or nothing), in either line ending.
bool isLine(const std::string &output, const std::string &text)
{
    if (text.empty())
        return output.empty();
    return output == text + "\n" || output == text + "\r\n";
}

} // namespace

ORVANTO_TEST(window_opens_scaled_by_the_monitor_dpi_and_closes_with_exit_code_0)
{
    struct Case
    {
        DWORD dpi;
        RECT window;
    };
    // Origin (10, 10) and outer size 1280 x 720 logical pixels, truncated after scaling.
    const Case cases[] = {
            {96, {10, 10, 10 + 1280, 10 + 720}},
            {120, {12, 12, 12 + 1600, 12 + 900}},
            {144, {15, 15, 15 + 1920, 15 + 1080}},
    };
    for (const Case &c : cases) {
        std::printf("    case: %lu DPI\n", c.dpi);
        LogPixels dpi(c.dpi);
        const auto observed = runAndClose();
        ASSERT_TRUE(observed.has_value());
        EXPECT_EQ(observed->window, c.window);
        EXPECT_TRUE(observed->shownAtFirstFrame);
        EXPECT_EQ(observed->title, std::wstring(L"orvanto"));
        // The size is the outer size; the engine's view gets exactly the client area.
        EXPECT_TRUE(observed->client.bottom < c.window.bottom - c.window.top);
        EXPECT_EQ(observed->view, observed->client);
        EXPECT_EQ(observed->exitCode, 0UL);
    }
}

ORVANTO_TEST(a_view_that_cannot_be_created_ends_with_exit_code_1_and_one_explanation)
{
    struct Case
    {
        const wchar_t *failure;
        std::string output;
        std::string errors;
    };
    // When the app explains its own failure, the host's generic line would only mislead.
    const Case cases[] = {
            {L"1", "", "Failed to create view controller."},
            {L"explained", "Start-up failed: the fake engine was told to fail", ""},
    };
    for (const Case &c : cases) {
        std::printf("    case: ORVANTO_FAKE_ENGINE_FAIL=%ls\n", c.failure);
        ScopedEnvironment failure(L"ORVANTO_FAKE_ENGINE_FAIL", c.failure);
        const auto result = orvanto::test::runProcess(programCommandLine());
        EXPECT_EQ(result.exitCode, 1UL);
        EXPECT_TRUE(isLine(result.output, c.output));
        EXPECT_TRUE(isLine(result.errors, c.errors));
    }
}

ORVANTO_TEST(ended_by_the_engine_with_the_window_open_the_work_is_finished_once_before_the_end)
{
    // Qt.quit() or Ctrl+C in the console end the message loop, not the window: the answers being
    // received must still be stored before the view goes, and the engine's exit code kept.
    ScopedEnvironment quit(L"ORVANTO_FAKE_ENGINE_QUIT", L"7");
    const auto result = orvanto::test::runProcess(programCommandLine());
    EXPECT_EQ(result.exitCode, 7UL);
    EXPECT_TRUE(isLine(result.output, "work finished"));
    EXPECT_TRUE(isLine(result.errors, ""));
}

ORVANTO_TEST(program_carries_its_icon_version_and_manifest)
{
    const std::wstring program = orvanto::test::selfFolder() + L"orvanto.exe";
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module != nullptr);

#pragma pack(push, 2)
    struct IconDirectoryEntry
    {
        BYTE width, height, colourCount, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
    struct IconDirectory
    {
        WORD reserved, type, count;
        IconDirectoryEntry entries[1];
    };
#pragma pack(pop)
    HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    ASSERT_TRUE(icon != nullptr);
    const auto *icons
            = static_cast<const IconDirectory *>(LockResource(LoadResource(module, icon)));
    ASSERT_EQ(icons->count, WORD(1));
    EXPECT_EQ(int(icons->entries[0].width), 48);
    EXPECT_EQ(int(icons->entries[0].height), 48);
    EXPECT_EQ(icons->entries[0].bitCount, WORD(32));

    HRSRC manifestResource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_TRUE(manifestResource != nullptr);
    const std::string manifest(
            static_cast<const char *>(LockResource(LoadResource(module, manifestResource))),
            SizeofResource(module, manifestResource));
    for (const char *required : {"level=\"asInvoker\" uiAccess=\"false\"", ">PerMonitorV2<",
                                 "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_TRUE(manifest.find(required) != std::string::npos);
    FreeLibrary(module);

    DWORD unused = 0;
    std::vector<BYTE> version(GetFileVersionInfoSizeW(program.c_str(), &unused));
    ASSERT_TRUE(!version.empty());
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(version.size()),
                                    version.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(0x00010000));
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD(0x00000001));
    EXPECT_EQ(fixed->dwProductVersionMS, DWORD(0x00010000));
    EXPECT_EQ(fixed->dwProductVersionLS, DWORD(0x00000001));
    for (const wchar_t *field : {L"FileDescription", L"InternalName", L"ProductName"}) {
        wchar_t *text = nullptr;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + field;
        ASSERT_TRUE(VerQueryValueW(version.data(), path.c_str(), reinterpret_cast<void **>(&text),
                                   &length));
        EXPECT_EQ(std::wstring(text), std::wstring(L"orvanto"));
    }
}
