#include "test_harness.h"

#include "engine_host_window.h"
#include "fake/fake_engine.h"

#include <optional>
#include <string>
#include <vector>

using namespace orvanto::win32;

namespace {

constexpr const wchar_t *personalizeKey
        = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Pumps this thread's messages until the condition holds. The timer only ends a hang.
template<typename Condition> bool pumpUntil(Condition condition)
{
    const UINT_PTR guard = SetTimer(nullptr, 0, 120000, nullptr);
    bool timedOut = false;
    MSG message;
    while (!condition() && !timedOut && GetMessageW(&message, nullptr, 0, 0) > 0) {
        timedOut = message.message == WM_TIMER && message.wParam == guard;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, guard);
    return condition();
}

RECT childRectInParent(HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

bool openMainWindow(EngineHostWindow &window)
{
    return window.OpenWindow(L"orvanto", {10, 10}, {1280, 720});
}

// Records the title-bar attribute calls instead of talking to the desktop window manager.
struct AttributeCall
{
    HWND window;
    DWORD attribute;
    BOOL value;
    DWORD size;
};
std::vector<AttributeCall> g_attributeCalls;

HRESULT WINAPI recordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    g_attributeCalls.push_back({window, attribute, *static_cast<const BOOL *>(value), size});
    return S_OK;
}

// Sets AppsUseLightTheme for the test and puts the user's value back at the end.
class PersonalizeValue
{
public:
    PersonalizeValue()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, personalizeKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            BYTE data[64];
            DWORD size = sizeof(data);
            DWORD type = 0;
            if (RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type, data, &size)
                == ERROR_SUCCESS)
                m_saved = Saved{type, std::vector<BYTE>(data, data + size)};
            RegCloseKey(key);
        }
        m_previousSetter = Win32Window::SetWindowAttributeSetter(&recordAttribute);
        g_attributeCalls.clear();
    }
    ~PersonalizeValue()
    {
        Win32Window::SetWindowAttributeSetter(m_previousSetter);
        if (m_saved)
            RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", m_saved->type,
                            m_saved->data.data(), static_cast<DWORD>(m_saved->data.size()));
        else
            remove();
    }

    void setDword(DWORD value)
    {
        RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &value,
                        sizeof(value));
    }
    void setText(const std::wstring &value)
    {
        RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_SZ,
                        value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    void remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme"); }

private:
    struct Saved
    {
        DWORD type;
        std::vector<BYTE> data;
    };
    std::optional<Saved> m_saved;
    Win32Window::WindowAttributeSetter m_previousSetter = nullptr;
};

} // namespace

ORVANTO_TEST(window_stays_hidden_until_the_engine_renders_its_first_frame)
{
    FakeEngine engine;
    EngineHostWindow window(engine, EngineProject(L"data"));
    ASSERT_TRUE(openMainWindow(window));
    const FakeEngine::Record &record = engine.record();

    EXPECT_FALSE(IsWindowVisible(window.WindowHandle()));
    EXPECT_EQ(record.redrawsForced, 1);
    EXPECT_EQ(record.frameCallbacksRun, 0);

    ASSERT_TRUE(pumpUntil([&] { return record.framesRendered > 0; }));
    EXPECT_FALSE(record.hostVisibleBeforeFirstFrame);
    EXPECT_EQ(record.frameCallbacksRun, 1);
    EXPECT_TRUE(IsWindowVisible(window.WindowHandle()));
    EXPECT_EQ(record.registrarNames,
              (std::vector<std::string>{"credential_store", "object_store", "url_launcher"}));

    // Activation hands the keyboard to the engine's view.
    SetFocus(window.WindowHandle());
    SendMessageW(window.WindowHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(GetFocus() == record.view);
}

ORVANTO_TEST(view_gets_the_client_area_and_follows_resizing)
{
    FakeEngine engine;
    EngineHostWindow window(engine, EngineProject(L"data"));
    ASSERT_TRUE(openMainWindow(window));
    const FakeEngine::Record &record = engine.record();
    const RECT client = window.ClientRect();

    EXPECT_EQ(record.viewWidth, static_cast<int>(client.right));
    EXPECT_EQ(record.viewHeight, static_cast<int>(client.bottom));
    EXPECT_TRUE(client.bottom < 720); // the title bar and frame come off the outer size
    ASSERT_TRUE(GetParent(record.view) == window.WindowHandle());
    EXPECT_EQ(childRectInParent(record.view), client);

    SetWindowPos(window.WindowHandle(), nullptr, 0, 0, 900, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(childRectInParent(record.view), window.ClientRect());

    // A DPI change moves the window to the rectangle the system suggests.
    RECT suggested{40, 50, 40 + 1000, 50 + 640};
    SendMessageW(window.WindowHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT moved{};
    GetWindowRect(window.WindowHandle(), &moved);
    EXPECT_EQ(moved, suggested);
    EXPECT_EQ(childRectInParent(record.view), window.ClientRect());
}

ORVANTO_TEST(engine_is_offered_every_message_first_and_may_claim_it)
{
    FakeEngine::Options options;
    options.handledMessages[WM_CLOSE] = 7;
    FakeEngine engine(options);
    EngineHostWindow window(engine, EngineProject(L"data"));
    ASSERT_TRUE(openMainWindow(window));
    const FakeEngine::Record &record = engine.record();

    // Claimed: the default handling (destroying the window) does not happen.
    EXPECT_EQ(SendMessageW(window.WindowHandle(), WM_CLOSE, 0, 0), LRESULT(7));
    EXPECT_TRUE(IsWindow(window.WindowHandle()));
    EXPECT_EQ(record.offeredMessages.empty() ? 0U : record.offeredMessages.back(), UINT(WM_CLOSE));

    SendMessageW(window.WindowHandle(), WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(record.fontReloads, 1);
    EXPECT_EQ(record.offeredMessages.back(), UINT(WM_FONTCHANGE));
}

ORVANTO_TEST(closing_the_window_releases_the_engine_and_ends_the_message_loop)
{
    FakeEngine engine;
    auto window = std::make_unique<EngineHostWindow>(engine, EngineProject(L"data"));
    ASSERT_TRUE(openMainWindow(*window));
    window->SetQuitWhenClosed(true);
    HWND handle = window->WindowHandle();

    PostMessageW(handle, WM_CLOSE, 0, 0);
    MSG message;
    int loopResult = 0;
    while ((loopResult = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    EXPECT_EQ(loopResult, 0);
    EXPECT_EQ(message.wParam, WPARAM(0));
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_TRUE(window->WindowHandle() == nullptr);
    EXPECT_EQ(engine.record().viewControllersDestroyed, 1);
    window.reset();
    EXPECT_EQ(engine.record().viewControllersDestroyed, 1);
}

ORVANTO_TEST(the_engine_finishes_its_work_when_the_window_closes_or_the_session_ends)
{
    // The session ending: the work is finished at once, the window stays until the system ends
    // the process; a log-off that was called off changes nothing.
    {
        FakeEngine engine;
        EngineHostWindow window(engine, EngineProject(L"data"));
        ASSERT_TRUE(openMainWindow(window));
        SendMessageW(window.WindowHandle(), WM_ENDSESSION, FALSE, 0);
        EXPECT_EQ(engine.record().workFinishes, 0);
        EXPECT_EQ(SendMessageW(window.WindowHandle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF),
                  LRESULT(0));
        EXPECT_EQ(engine.record().workFinishes, 1);
        EXPECT_TRUE(IsWindow(window.WindowHandle()));
        EXPECT_EQ(engine.record().viewControllersDestroyed, 0);
    }
    // Closed: finished before the view goes.
    FakeEngine engine;
    EngineHostWindow window(engine, EngineProject(L"data"));
    ASSERT_TRUE(openMainWindow(window));
    SendMessageW(window.WindowHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(engine.record().workFinishes, 1);
    EXPECT_TRUE(engine.record().viewAliveWhenWorkFinished);
    EXPECT_EQ(engine.record().viewControllersDestroyed, 1);
}

ORVANTO_TEST(a_view_that_cannot_be_created_fails_the_opening)
{
    FakeEngine::Options options;
    options.failCreation = true;
    FakeEngine engine(options);
    auto window = std::make_unique<EngineHostWindow>(engine, EngineProject(L"data"));
    EXPECT_FALSE(openMainWindow(*window));
    HWND handle = window->WindowHandle();
    EXPECT_FALSE(IsWindowVisible(handle));
    window.reset();
    EXPECT_FALSE(IsWindow(handle));
}

ORVANTO_TEST(title_bar_is_dark_exactly_when_apps_use_the_dark_theme)
{
    PersonalizeValue personalize;
    FakeEngine engine;
    EngineHostWindow window(engine, EngineProject(L"data"));

    // Read at creation.
    personalize.setDword(0);
    ASSERT_TRUE(openMainWindow(window));
    HWND handle = window.WindowHandle();
    ASSERT_EQ(g_attributeCalls.size(), size_t(1));
    EXPECT_TRUE(g_attributeCalls[0].window == handle);
    EXPECT_EQ(g_attributeCalls[0].attribute, DWORD(20));
    EXPECT_EQ(g_attributeCalls[0].value, TRUE);
    EXPECT_EQ(g_attributeCalls[0].size, DWORD(4));

    // And again whenever Windows says the colours changed.
    struct Case
    {
        const char *what;
        std::optional<DWORD> dword;
        std::optional<std::wstring> text;
        std::optional<BOOL> dark; // nothing: the attribute is left alone
    };
    const Case cases[] = {
            {"light", 1U, std::nullopt, FALSE},
            {"dark", 0U, std::nullopt, TRUE},
            {"any other number is light", 2U, std::nullopt, FALSE},
            {"missing", std::nullopt, std::nullopt, std::nullopt},
            {"text instead of a number", std::nullopt, L"0", std::nullopt},
    };
    for (const Case &c : cases) {
        std::printf("    case: %s\n", c.what);
        personalize.remove();
        if (c.dword)
            personalize.setDword(*c.dword);
        if (c.text)
            personalize.setText(*c.text);
        g_attributeCalls.clear();
        SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        if (!c.dark) {
            EXPECT_EQ(g_attributeCalls.size(), size_t(0));
            continue;
        }
        ASSERT_EQ(g_attributeCalls.size(), size_t(1));
        EXPECT_EQ(g_attributeCalls[0].attribute, DWORD(20));
        EXPECT_EQ(g_attributeCalls[0].value, *c.dark);
    }
}
