// The UI engine of the Windows program: Qt Quick. The app's root window (a QQuickWindow) becomes
// the child content of the runner's window; the runner's message loop also drives Qt, whose event
// dispatcher on Windows works through the thread's ordinary message queue.
#include "engine.h"

#include "app/bundled_fonts.h"
#include "app/orvanto_app.h"
#include "app/startup_error.h"
#include "core/utils/stop_signals.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The app's QML module is linked in statically; nothing else of the app's entry is.
Q_IMPORT_QML_PLUGIN(OrvantoPlugin)

namespace orvanto::win32 {

namespace {

// Qt sends the messages of a program without a console window of its own to the debugger; the
// runner has already connected stderr to the console the program was started from, if any.
void WriteMessageToConsole(QtMsgType type, const QMessageLogContext &context,
                           const QString &message)
{
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    if (console == nullptr || console == INVALID_HANDLE_VALUE) {
        OutputDebugStringW(reinterpret_cast<const wchar_t *>(
                (qFormatLogMessage(type, context, message) + QLatin1Char('\n')).utf16()));
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

class QtPluginRegistrar : public PluginRegistrar
{
public:
    void AddTopLevelMessageDelegate(TopLevelMessageDelegate delegate) override
    {
        m_delegates.push_back(std::move(delegate));
    }

    std::vector<TopLevelMessageDelegate> m_delegates;
};

// Everything one run of the app holds, in the order it must be torn down (reverse).
struct AppInstance
{
    ~AppInstance()
    {
        app.reset();
        if (parking)
            DestroyWindow(parking);
    }

    // A hidden native window that holds the app's window as a child until the host adopts it, so
    // Qt creates that window with the child style the host's SetParent expects.
    HWND parking = nullptr;
    std::unique_ptr<ObjectBoxStore> store;
    std::unique_ptr<SecureStorageService> keyStore;
    std::unique_ptr<OrvantoApp> app;
    QQuickWindow *window = nullptr;
    // Ctrl+C in the console the program was started from, that console closing, a log-off or a
    // shutdown: the message loop ends and the answers being received are stored first.
    std::unique_ptr<StopSignals> stopSignals;
};

class QtViewController : public EngineViewController
{
public:
    explicit QtViewController(std::unique_ptr<AppInstance> instance)
        : m_instance(std::move(instance))
    { }

    [[nodiscard]] HWND NativeWindow() const override
    {
        return reinterpret_cast<HWND>(m_instance->window->winId());
    }

    std::optional<LRESULT> OfferTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) override
    {
        for (auto &registrar : m_registrars) {
            for (auto &delegate : registrar.second->m_delegates) {
                if (auto result = delegate(window, message, wparam, lparam))
                    return result;
            }
        }
        // Qt handles the messages of its own window; the host's belong to the host.
        return std::nullopt;
    }

    void ReloadSystemFonts() override
    {
        // The child window does not get the broadcast WM_FONTCHANGE that top-level Qt windows see.
        QEvent changed(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &changed);
    }

    void SetNextFrameCallback(std::function<void()> callback) override
    {
        // Qt draws only into a window on screen, and the host stays hidden until this callback:
        // before the first reveal the callback comes on the next turn of the loop instead.
        if (!m_instance->window->isExposed()) {
            QTimer::singleShot(0, m_instance->window,
                               [callback = std::move(callback)] { callback(); });
            return;
        }
        // frameSwapped comes from the render thread; the callback belongs on this thread.
        QObject::connect(
                m_instance->window, &QQuickWindow::frameSwapped, m_instance->window,
                [callback = std::move(callback)] { callback(); },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }

    void ForceRedraw() override { m_instance->window->requestUpdate(); }

    void FinishWork() override
    {
        m_instance->app->finishAnswers();
        // A console close, log-off or shutdown waits for this before the system ends the process.
        m_instance->stopSignals->workFinished();
    }

    [[nodiscard]] PluginRegistrar *Registrar(std::string_view pluginName) override
    {
        auto &registrar = m_registrars.emplace_back(std::string(pluginName),
                                                    std::make_unique<QtPluginRegistrar>());
        return registrar.second.get();
    }

private:
    std::unique_ptr<AppInstance> m_instance;
    std::vector<std::pair<std::string, std::unique_ptr<QtPluginRegistrar>>> m_registrars;
};

class QtEngine : public Engine
{
public:
    std::unique_ptr<EngineViewController> CreateViewController(
            int width, int height, const EngineProject &project) override
    {
        EnsureApplication(project);
        m_explainedFailure = false;
        auto instance = std::make_unique<AppInstance>();
        try {
            instance->store = ObjectBoxStore::create();
        } catch (const std::exception &error) {
            // The host window is still hidden: the reason gets a window of its own.
            showStartupError(QString::fromUtf8(error.what()));
            m_explainedFailure = true;
            return nullptr;
        }
        // The user's DPAPI key file, shared with orvanto-cli.
        instance->keyStore = std::make_unique<SecureStorageService>();
        instance->app = std::make_unique<OrvantoApp>(*instance->store, *instance->keyStore);
        // The root window asks to be shown; here it must first become the host's child, or Qt
        // shows it as a window of its own and keeps that window's frame margins afterwards.
        instance->app->engine().setInitialProperties({{QStringLiteral("visible"), false}});
        if (!instance->app->show())
            return nullptr;
        // Qt.quit() and Qt.exit() in QML end the program: the message loop is the runner's, not
        // Qt's, so they end that loop, with their exit code.
        QQmlApplicationEngine &engine = instance->app->engine();
        QObject::connect(&engine, &QQmlEngine::quit, &engine, [] { PostQuitMessage(0); });
        QObject::connect(&engine, &QQmlEngine::exit, &engine,
                         [](int code) { PostQuitMessage(code); });
        instance->stopSignals = std::make_unique<StopSignals>();
        QObject::connect(instance->stopSignals.get(), &StopSignals::interrupted,
                         instance->stopSignals.get(), [] { PostQuitMessage(0); });
        const auto roots = engine.rootObjects();
        instance->window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
        if (!instance->window)
            return nullptr;

        // The host gives physical pixels; Qt sizes windows in device-independent ones.
        const qreal ratio = instance->window->devicePixelRatio();
        instance->parking = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                            nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!instance->parking)
            return nullptr;
        instance->window->setParent(QWindow::fromWinId(reinterpret_cast<WId>(instance->parking)));
        instance->window->setFlags(Qt::FramelessWindowHint);
        instance->window->resize(qRound(width / ratio), qRound(height / ratio));
        instance->window->create();
        instance->window->setVisible(true);
        return std::make_unique<QtViewController>(std::move(instance));
    }

    [[nodiscard]] bool ExplainedLastFailure() const override { return m_explainedFailure; }

    [[nodiscard]] unsigned MonitorDpi(HMONITOR monitor) const override
    {
        return SystemMonitorDpi(monitor);
    }

    // Qt writes its diagnostics through the C runtime's stderr, which the console set-up has
    // already reopened; there is nothing of its own to resynchronise.
    void ResynchronizeOutputStreams() override { }

private:
    void EnsureApplication(const EngineProject &project)
    {
        if (m_application)
            return;
        m_arguments.clear();
        m_arguments.emplace_back("orvanto");
        m_arguments.insert(m_arguments.end(), project.entryArguments.begin(),
                           project.entryArguments.end());
        m_argv.clear();
        for (std::string &argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argc = static_cast<int>(m_argv.size());
        // The host window scales itself; Qt must use the monitor's DPI as it is, not rounded.
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
                Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        qInstallMessageHandler(WriteMessageToConsole);
        m_application = std::make_unique<QGuiApplication>(m_argc, m_argv.data());
        QGuiApplication::setApplicationName(QStringLiteral("Orvanto"));
        QGuiApplication::setOrganizationName(QStringLiteral("orvanto"));
        QQuickStyle::setStyle(QStringLiteral("Material"));
        static_cast<void>(loadBundledFonts());
    }

    std::vector<std::string> m_arguments;
    std::vector<char *> m_argv;
    int m_argc = 0;
    std::unique_ptr<QGuiApplication> m_application;
    bool m_explainedFailure = false;
};

} // namespace

std::unique_ptr<Engine> CreateEngine()
{
    return std::make_unique<QtEngine>();
}

} // namespace orvanto::win32
