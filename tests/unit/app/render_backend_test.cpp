#include "app/render_backend.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

namespace orvanto {
namespace {

struct Machine
{
    const char *what;
    QHash<QString, QString> environment;
    QSet<QString> devices;
    bool checkDevices;
    RenderBackend expected;
};

// An explicit choice wins over what the machine looks like; without one, the raster renderer is
// taken only where OpenGL can be nothing but emulated.
TEST(RenderBackend, FollowsTheUsersChoiceThenTheMachine)
{
    const QSet<QString> gpu{QStringLiteral("/dev/dri/card0"),
                            QStringLiteral("/dev/dri/renderD128")};
    const QSet<QString> nvidia{QStringLiteral("/dev/nvidia0")};
    const QSet<QString> none;
    const Machine machines[] = {
            {"a render device", {}, gpu, true, RenderBackend::Default},
            {"the proprietary driver's device", {}, nvidia, true, RenderBackend::Default},
            {"a second card only",
             {},
             {QStringLiteral("/dev/dri/renderD129")},
             true,
             RenderBackend::Default},
            {"no render device", {}, none, true, RenderBackend::Software},
            {"no device check (Windows)", {}, none, false, RenderBackend::Default},
            {"Mesa told to emulate",
             {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
             gpu,
             true,
             RenderBackend::Software},
            {"Mesa's switch turned off",
             {{"LIBGL_ALWAYS_SOFTWARE", "0"}},
             gpu,
             true,
             RenderBackend::Default},
            {"asked for the raster renderer",
             {{"ORVANTO_RENDERING", "Software"}},
             gpu,
             true,
             RenderBackend::Software},
            {"asked for the GPU without one",
             {{"ORVANTO_RENDERING", "gpu"}},
             none,
             true,
             RenderBackend::Default},
            {"Qt's own backend variable",
             {{"QT_QUICK_BACKEND", "rhi"}},
             none,
             true,
             RenderBackend::Default},
            {"Qt's graphics API variable",
             {{"QSG_RHI_BACKEND", "opengl"}},
             none,
             true,
             RenderBackend::Default},
            {"a misspelt choice",
             {{"ORVANTO_RENDERING", "fast"}},
             none,
             true,
             RenderBackend::Software},
    };
    for (const Machine &machine : machines) {
        const auto variable
                = [&](const char *name) { return machine.environment.value(QLatin1String(name)); };
        const auto exists = [&](const QString &path) { return machine.devices.contains(path); };
        EXPECT_EQ(chooseRenderBackend(variable, exists, machine.checkDevices), machine.expected)
                << machine.what;
    }
}

} // namespace
} // namespace orvanto
