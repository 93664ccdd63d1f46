#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto::win32 {

// What the UI engine needs to start. Paths are relative; the engine resolves them against the
// folder that holds the program file.
struct EngineProject
{
    explicit EngineProject(const std::wstring &dataFolder);

    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    // Empty selects the app library's default entry.
    std::string entryPoint;
    std::vector<std::string> entryArguments;
    int gpuPreference = 0;
    int uiThreadPolicy = 0;
};

// A top-level window message as a native plugin part may claim it.
using TopLevelMessageDelegate = std::function<std::optional<LRESULT>(HWND window, UINT message,
                                                                     WPARAM wparam, LPARAM lparam)>;

// Handed to each native plugin part under its plugin name.
class PluginRegistrar
{
public:
    virtual ~PluginRegistrar() = default;
    // The delegate sees every top-level message the engine is offered, before the engine itself.
    virtual void AddTopLevelMessageDelegate(TopLevelMessageDelegate delegate) = 0;
};

// One running engine and its view. Destroying it shuts the engine down.
class EngineViewController
{
public:
    virtual ~EngineViewController() = default;

    [[nodiscard]] virtual HWND NativeWindow() const = 0;
    // Yields the result when the engine or one of its plugins handled the message.
    virtual std::optional<LRESULT> OfferTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                        LPARAM lparam)
            = 0;
    virtual void ReloadSystemFonts() = 0;
    // Called once, on the thread that runs the message loop, when the next frame is ready.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
    virtual void ForceRedraw() = 0;
    [[nodiscard]] virtual PluginRegistrar *Registrar(std::string_view pluginName) = 0;
    // The program or the session is ending: the engine finishes what must not be lost (stops the
    // answers being received and stores them) before it returns. Called on the message loop's
    // thread, possibly more than once; the view may still be shown.
    virtual void FinishWork() { }
};

// The embedding interface of the UI engine: everything the runner asks of it.
class Engine
{
public:
    virtual ~Engine() = default;

    // Creates and starts the engine with a view of the given size in physical pixels. Yields
    // nothing when the engine cannot run (the app library is missing, no graphics, ...).
    virtual std::unique_ptr<EngineViewController> CreateViewController(int width, int height,
                                                                       const EngineProject &project)
            = 0;
    // Whether the engine has already told the user why its last view could not be created (the
    // app's own start-up error), so the host adds no message of its own.
    [[nodiscard]] virtual bool ExplainedLastFailure() const { return false; }
    // 96 means 100 %.
    [[nodiscard]] virtual unsigned MonitorDpi(HMONITOR monitor) const = 0;
    // The engine's own console output goes to the standard streams as they are now.
    virtual void ResynchronizeOutputStreams() = 0;
};

// The engine linked into this program (the Qt engine in the Windows build, a fake in tests).
std::unique_ptr<Engine> CreateEngine();

// The monitor's effective DPI as the system reports it to a per-monitor aware process.
unsigned SystemMonitorDpi(HMONITOR monitor);

} // namespace orvanto::win32
