#include "app/render_backend.h"

#include <QFileInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace orvanto {

namespace {

bool isSet(const QString &value)
{
    return !value.isEmpty() && value != QLatin1String("0")
            && value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// Direct rendering nodes (any driver that Mesa or a vendor's library can use), then the
// proprietary driver's own device.
bool hasRenderDevice(const std::function<bool(const QString &)> &exists)
{
    for (int i = 0; i < 8; ++i) {
        if (exists(QStringLiteral("/dev/dri/renderD%1").arg(128 + i))
            || exists(QStringLiteral("/dev/dri/card%1").arg(i)))
            return true;
    }
    return exists(QStringLiteral("/dev/nvidia0"));
}

} // namespace

RenderBackend chooseRenderBackend(const std::function<QString(const char *)> &variable,
                                  const std::function<bool(const QString &)> &exists,
                                  bool checkDevices)
{
    const QString asked = variable("ORVANTO_RENDERING").trimmed().toLower();
    if (asked == QLatin1String("software"))
        return RenderBackend::Software;
    if (asked == QLatin1String("gpu"))
        return RenderBackend::Default;
    if (!variable("QT_QUICK_BACKEND").isEmpty() || !variable("QSG_RHI_BACKEND").isEmpty())
        return RenderBackend::Default;
    if (isSet(variable("LIBGL_ALWAYS_SOFTWARE")))
        return RenderBackend::Software;
    if (checkDevices && !hasRenderDevice(exists))
        return RenderBackend::Software;
    return RenderBackend::Default;
}

RenderBackend applyRenderBackend()
{
#ifdef Q_OS_LINUX
    constexpr bool checkDevices = true;
#else
    // Windows always has a renderer of its own (WARP where no driver is installed).
    constexpr bool checkDevices = false;
#endif
    const auto variable = [](const char *name) { return qEnvironmentVariable(name); };
    const auto exists = [](const QString &path) { return QFileInfo::exists(path); };
    const RenderBackend backend = chooseRenderBackend(variable, exists, checkDevices);
    if (backend == RenderBackend::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return backend;
}

} // namespace orvanto
