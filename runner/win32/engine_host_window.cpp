#include "engine_host_window.h"

#include <cstdio>
#include <utility>

namespace orvanto::win32 {

EngineHostWindow::EngineHostWindow(Engine &engine, EngineProject project)
    : m_engine(engine), m_project(std::move(project))
{ }

EngineHostWindow::~EngineHostWindow()
{
    // The base destructor can no longer reach this class's BeforeDestroy.
    m_viewController.reset();
}

bool EngineHostWindow::AfterCreate()
{
    if (!Win32Window::AfterCreate())
        return false;

    const RECT frame = ClientRect();
    // Ends an earlier engine first; the assignment alone would start the new one while the old
    // still ran.
    m_viewController.reset();
    m_viewController = m_engine.CreateViewController(frame.right - frame.left,
                                                     frame.bottom - frame.top, m_project);
    if (!m_viewController || !m_viewController->NativeWindow()) {
        m_viewController.reset();
        if (!m_engine.ExplainedLastFailure()) {
            std::fputs("Failed to create view controller.\n", stderr);
            std::fflush(stderr);
        }
        return false;
    }

    RegisterNativePlugins(*m_viewController);
    AttachChild(m_viewController->NativeWindow());
    // The callback is set before a frame is requested, so the frame that reveals the window is not
    // missed.
    m_viewController->SetNextFrameCallback([this] { Reveal(); });
    m_viewController->ForceRedraw();
    return true;
}

void EngineHostWindow::BeforeDestroy()
{
    // Closing the window ends the program: the engine's work is finished while its view is still
    // there.
    if (m_viewController)
        m_viewController->FinishWork();
    m_viewController.reset();
    Win32Window::BeforeDestroy();
}

unsigned EngineHostWindow::MonitorDpi(HMONITOR monitor) const
{
    return m_engine.MonitorDpi(monitor);
}

LRESULT EngineHostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_viewController) {
        if (const auto result
            = m_viewController->OfferTopLevelMessage(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && m_viewController)
        m_viewController->ReloadSystemFonts();
    // The user logs off or the system shuts down: once this returns the process may end at any
    // moment, without the window being closed.
    if (message == WM_ENDSESSION && wparam && m_viewController) {
        m_viewController->FinishWork();
        return 0;
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

} // namespace orvanto::win32
