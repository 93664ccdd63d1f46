#pragma once

#include <windows.h>

namespace orvanto::win32 {

// A top-level window that starts hidden, scales its logical size by the DPI of the monitor it opens
// on, and keeps its title bar in step with the Windows colour mode. Derived classes fill it with
// content in AfterCreate and release that content in BeforeDestroy.
class Win32Window
{
public:
    struct Point
    {
        unsigned x = 0;
        unsigned y = 0;
    };
    struct Size
    {
        unsigned width = 0;
        unsigned height = 0;
    };

    // Sets a window attribute; DwmSetWindowAttribute unless a test observes the calls.
    using WindowAttributeSetter
            = HRESULT(WINAPI *)(HWND window, DWORD attribute, LPCVOID value, DWORD size);
    static constexpr DWORD darkModeAttribute = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Origin and size are logical pixels (96 DPI); the size is the outer size of the window.
    bool OpenWindow(const wchar_t *title, Point origin, Size size);
    // Yields whether the window was visible before.
    bool Reveal();
    void Teardown();
    void AttachChild(HWND content);
    [[nodiscard]] HWND WindowHandle() const { return m_window; }
    [[nodiscard]] RECT ClientRect() const;
    void SetQuitWhenClosed(bool quitWhenClosed) { m_quitWhenClosed = quitWhenClosed; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);
    static void ApplyTitleBarTheme(HWND window);
    // Yields the setter that was in place, so a test can put it back.
    static WindowAttributeSetter SetWindowAttributeSetter(WindowAttributeSetter setter);

    static const wchar_t *const className;

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool AfterCreate() { return true; }
    virtual void BeforeDestroy() { }
    [[nodiscard]] virtual unsigned MonitorDpi(HMONITOR monitor) const;
    [[nodiscard]] HWND ChildContent() const { return m_childContent; }

private:
    bool m_quitWhenClosed = false;
    HWND m_window = nullptr;
    HWND m_childContent = nullptr;
};

// Registers the runner's window class once per process and unregisters it when the last window
// object is gone. Touched only from the thread that owns the windows.
class WindowClassRegistry
{
public:
    static WindowClassRegistry &Instance();

    const wchar_t *ClassName();
    void Unregister();

private:
    WindowClassRegistry() = default;

    bool m_registered = false;
};

} // namespace orvanto::win32
