/*
 * Derives the engine's file paths from a data folder and looks up a monitor's DPI, falling back
 * from the monitor to the screen and then to 96.
 */
#include "engine.h"

#include <shellscalingapi.h>

namespace orvanto::win32 {

EngineProject::EngineProject(const std::wstring &dataFolder)
    : assetsPath(dataFolder + L"\\engine_assets"),
      icuDataPath(dataFolder + L"\\icudtl.dat"),
      appLibraryPath(dataFolder + L"\\app.so")
{ }

unsigned SystemMonitorDpi(HMONITOR monitor)
{
    UINT dpiX = 0;
    UINT dpiY = 0;
    // A null monitor or a failed query goes on to the screen's value below.
    if (monitor && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))
        && dpiX > 0)
        return dpiX;
    // Older systems without per-monitor DPI: the system DPI applies to every monitor.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96U;
}

} // namespace orvanto::win32
