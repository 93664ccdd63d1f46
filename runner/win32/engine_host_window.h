#pragma once

#include "engine.h"
#include "win32_window.h"

#include <memory>

namespace orvanto::win32 {

// The main window: hosts the engine's view as its child content and shows itself once the engine
// has rendered its first frame, so the user never sees an empty window.
class EngineHostWindow : public Win32Window
{
public:
    EngineHostWindow(Engine &engine, EngineProject project);
    ~EngineHostWindow() override;

    [[nodiscard]] EngineViewController *ViewController() const { return m_viewController.get(); }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool AfterCreate() override;
    void BeforeDestroy() override;
    [[nodiscard]] unsigned MonitorDpi(HMONITOR monitor) const override;

private:
    Engine &m_engine;
    EngineProject m_project;
    std::unique_ptr<EngineViewController> m_viewController;
};

// The native parts of the platform facilities, registered with the engine in this order.
void RegisterNativePlugins(EngineViewController &viewController);

} // namespace orvanto::win32
