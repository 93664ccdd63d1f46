/*
 * Binds a C++ window object to a native window and routes that window's messages to the object's
 * virtual HandleMessage. OpenWindow passes the object to CreateWindowExW, WindowProcedure stores
 * it in the window's user data on WM_NCCREATE, and WM_DESTROY breaks the link again. Destruction
 * can start from either side, by Teardown or by the system closing the window, and both paths meet
 * in Teardown, which therefore has to bear being entered twice. A count of live objects decides
 * when the shared window class is unregistered. The count, the class registry and the attribute
 * setter are process-wide and unguarded, so they belong to one thread.
 */
#include "win32_window.h"

#include "engine.h"
#include "resources/resource.h"

#include <dwmapi.h>

namespace orvanto::win32 {

namespace {

// Counts Win32Window objects, not native windows: an object whose window was closed still counts
// until it is destroyed.
int g_activeWindowCount = 0;
Win32Window::WindowAttributeSetter g_setWindowAttribute = &DwmSetWindowAttribute;

// Windows 10 before 1607 has no EnableNonClientDpiScaling; without it the title bar of a
// per-monitor aware window keeps its 96 DPI size, which is harmless.
void EnableNonClientDpiScalingIfOffered(HWND window)
{
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
            reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

// Fractions are cut off: at 120 DPI the scale is 1.25, so 10 becomes 12, not 12.5 or 13.
int Scale(unsigned logical, double scale)
{
    return static_cast<int>(logical * scale);
}

} // namespace

const wchar_t *const Win32Window::className = L"ORVANTO_RUNNER_WINDOW";

WindowClassRegistry &WindowClassRegistry::Instance()
{
    static WindowClassRegistry registry;
    return registry;
}

const wchar_t *WindowClassRegistry::ClassName()
{
    if (!m_registered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &Win32Window::WindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = Win32Window::className;
        // A failed registration shows as a failed window creation.
        RegisterClassW(&windowClass);
        m_registered = true;
    }
    return Win32Window::className;
}

void WindowClassRegistry::Unregister()
{
    UnregisterClassW(Win32Window::className, GetModuleHandleW(nullptr));
    // Lets the next ClassName call register the class afresh, so windows can be opened again after
    // the last object has gone.
    m_registered = false;
}

Win32Window::Win32Window()
{
    ++g_activeWindowCount;
}

Win32Window::~Win32Window()
{
    // Must come before Teardown, which unregisters the class only when the count is 0. The derived
    // part is already destroyed here, so Teardown reaches the base's empty BeforeDestroy; a
    // derived class has to release its content in its own destructor.
    --g_activeWindowCount;
    Teardown();
}

bool Win32Window::OpenWindow(const wchar_t *title, Point origin, Size size)
{
    // Drops a window left from an earlier call, so one object never owns two.
    Teardown();

    const wchar_t *windowClass = WindowClassRegistry::Instance().ClassName();

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // At 144 DPI the scale is 1.5: an origin of {10, 10} and a size of {1280, 720} become 15, 15
    // and 1920 by 1080 physical pixels.
    const double scale = MonitorDpi(monitor) / 96.0;

    HWND window = CreateWindowExW(0, windowClass, title, WS_OVERLAPPEDWINDOW,
                                  Scale(origin.x, scale), Scale(origin.y, scale),
                                  Scale(size.width, scale), Scale(size.height, scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;

    ApplyTitleBarTheme(window);
    // m_window was already set during WM_NCCREATE, so AfterCreate can use the handle. If it yields
    // false, the native window remains until the next Teardown or the destructor.
    return AfterCreate();
}

bool Win32Window::Reveal()
{
    return ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

void Win32Window::Teardown()
{
    // Content is released while the native window still exists. DestroyWindow below sends
    // WM_DESTROY at once, whose handler calls Teardown again, so BeforeDestroy can run twice for
    // one window and must tolerate that.
    BeforeDestroy();
    if (m_window) {
        HWND window = m_window;
        // Cleared before DestroyWindow so that the nested Teardown finds no window to destroy a
        // second time.
        m_window = nullptr;
        DestroyWindow(window);
    }
    // Comes after DestroyWindow because Windows refuses to unregister a class that still has a
    // window.
    if (g_activeWindowCount == 0)
        WindowClassRegistry::Instance().Unregister();
}

void Win32Window::AttachChild(HWND content)
{
    m_childContent = content;
    SetParent(content, m_window);
    // The WM_SIZE messages sent during creation came before there was a child, so it gets its
    // first size here.
    const RECT frame = ClientRect();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(m_childContent);
}

RECT Win32Window::ClientRect() const
{
    RECT frame{};
    GetClientRect(m_window, &frame);
    return frame;
}

unsigned Win32Window::MonitorDpi(HMONITOR monitor) const
{
    return SystemMonitorDpi(monitor);
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Windows accepts this call only while WM_NCCREATE is being handled, so it cannot move to
        // AfterCreate.
        EnableNonClientDpiScalingIfOffered(window);
        self->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Null for messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, and for those
    // after WM_DESTROY; both go to the default procedure.
    auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self)
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The window is going away; later messages must not reach this object through it.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // The system is already destroying the window, so Teardown must only release the content
        // and not call DestroyWindow.
        m_window = nullptr;
        Teardown();
        if (m_quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        // The suggested rectangle is already in physical pixels for the new DPI, so it is not
        // scaled again. The size change leads to WM_SIZE, which resizes the child.
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_childContent) {
            const RECT frame = ClientRect();
            MoveWindow(m_childContent, frame.left, frame.top, frame.right - frame.left,
                       frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Activation gives the frame the focus; passing it on lets keyboard input reach the
        // content.
        if (m_childContent)
            SetFocus(m_childContent);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void Win32Window::ApplyTitleBarTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status = RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    // Without the value the title bar keeps the system's default look.
    if (status != ERROR_SUCCESS)
        return;
    // A stored 0 gives TRUE and 1 gives FALSE. FALSE is sent as well, so an open window turns
    // light again when the user switches back.
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    g_setWindowAttribute(window, darkModeAttribute, &dark, sizeof(dark));
}

Win32Window::WindowAttributeSetter Win32Window::SetWindowAttributeSetter(
        WindowAttributeSetter setter)
{
    WindowAttributeSetter previous = g_setWindowAttribute;
    // Null selects DwmSetWindowAttribute, so the pointer ApplyTitleBarTheme calls through is never
    // null.
    g_setWindowAttribute = setter ? setter : &DwmSetWindowAttribute;
    return previous;
}

} // namespace orvanto::win32
