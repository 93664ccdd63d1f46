#pragma once

#include <QString>

#include <functional>

namespace orvanto {

// How the program's windows are drawn. Without a graphics processor, Mesa emulates OpenGL on the
// CPU: every frame runs through compiled shader programs, buffers and textures are extra copies in
// main memory, and Qt Quick's renderer keeps a pool of vertex buffers that grows with each long
// answer it draws. Qt Quick's raster renderer draws the same screen directly, with a fraction of
// the memory and of the time per frame.
enum class RenderBackend { Default, Software };

// What the run should use. `variable` reads the environment; `exists` tells whether a file is
// there. An explicit choice wins: ORVANTO_RENDERING=software or gpu, or Qt's own QT_QUICK_BACKEND
// or QSG_RHI_BACKEND, which are left to Qt. Otherwise the raster renderer is taken where OpenGL
// can only be emulated: LIBGL_ALWAYS_SOFTWARE is set, or (on Linux) there is no render device at
// all.
[[nodiscard]] RenderBackend chooseRenderBackend(
        const std::function<QString(const char *)> &variable,
        const std::function<bool(const QString &)> &exists, bool checkDevices);

// Applies the choice for this machine and returns it; called once before any window exists.
RenderBackend applyRenderBackend();

} // namespace orvanto
