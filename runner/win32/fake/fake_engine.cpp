#include "fake/fake_engine.h"

#include <cstdio>
#include <utility>

namespace orvanto::win32 {

namespace {

constexpr const wchar_t *viewClassName = L"ORVANTO_FAKE_ENGINE_VIEW";
constexpr const wchar_t *parkingClassName = L"ORVANTO_FAKE_ENGINE_PARKING";
constexpr UINT_PTR frameTimer = 1;

class FakeRegistrar : public PluginRegistrar
{
public:
    void AddTopLevelMessageDelegate(TopLevelMessageDelegate delegate) override
    {
        m_delegates.push_back(std::move(delegate));
    }

    std::vector<TopLevelMessageDelegate> m_delegates;
};

class FakeViewController : public EngineViewController
{
public:
    FakeViewController(FakeEngine::Options options, std::shared_ptr<FakeEngine::Record> record)
        : m_options(std::move(options)), m_record(std::move(record))
    { }

    ~FakeViewController() override
    {
        if (m_view)
            DestroyWindow(m_view);
        if (m_parking)
            DestroyWindow(m_parking);
        ++m_record->viewControllersDestroyed;
        m_record->view = nullptr;
    }

    bool Create(int width, int height)
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        RegisterClasses(instance);
        // Like a real engine, the view exists before the host adopts it as its child.
        m_parking = CreateWindowExW(0, parkingClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                    nullptr, instance, nullptr);
        if (!m_parking)
            return false;
        m_view = CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                 m_parking, nullptr, instance, this);
        m_record->view = m_view;
        return m_view != nullptr;
    }

    [[nodiscard]] HWND NativeWindow() const override { return m_view; }

    std::optional<LRESULT> OfferTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) override
    {
        m_record->offeredMessages.push_back(message);
        for (auto &registrar : m_registrars) {
            for (auto &delegate : registrar.second->m_delegates) {
                if (auto result = delegate(window, message, wparam, lparam))
                    return result;
            }
        }
        const auto handled = m_options.handledMessages.find(message);
        if (handled != m_options.handledMessages.end())
            return handled->second;
        return std::nullopt;
    }

    void ReloadSystemFonts() override { ++m_record->fontReloads; }

    void FinishWork() override
    {
        ++m_record->workFinishes;
        m_record->viewAliveWhenWorkFinished
                = m_record->viewAliveWhenWorkFinished && IsWindow(m_view) != FALSE;
        if (m_options.reportFinishedWork) {
            std::fputs("work finished\n", stdout);
            std::fflush(stdout);
        }
    }

    void SetNextFrameCallback(std::function<void()> callback) override
    {
        m_nextFrame = std::move(callback);
    }

    void ForceRedraw() override
    {
        ++m_record->redrawsForced;
        SetTimer(m_view, frameTimer, m_options.firstFrameDelayMs, nullptr);
    }

    [[nodiscard]] PluginRegistrar *Registrar(std::string_view pluginName) override
    {
        m_record->registrarNames.emplace_back(pluginName);
        auto &registrar = m_registrars.emplace_back(std::string(pluginName),
                                                    std::make_unique<FakeRegistrar>());
        return registrar.second.get();
    }

private:
    static void RegisterClasses(HINSTANCE instance)
    {
        WNDCLASSW view{};
        view.lpfnWndProc = &FakeViewController::ViewProcedure;
        view.hInstance = instance;
        view.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        view.hbrBackground = CreateSolidBrush(RGB(0x1b, 0x1b, 0x21));
        view.lpszClassName = viewClassName;
        if (!RegisterClassW(&view))
            DeleteObject(view.hbrBackground);
        WNDCLASSW parking{};
        parking.lpfnWndProc = &DefWindowProcW;
        parking.hInstance = instance;
        parking.lpszClassName = parkingClassName;
        RegisterClassW(&parking);
    }

    static LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_NCCREATE) {
            auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        } else if (message == WM_TIMER && wparam == frameTimer) {
            KillTimer(window, frameTimer);
            auto *self = reinterpret_cast<FakeViewController *>(
                    GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self)
                self->RenderFrame();
            return 0;
        } else if (message == WM_DESTROY) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    void RenderFrame()
    {
        ++m_record->framesRendered;
        if (m_record->framesRendered == 1)
            m_record->hostVisibleBeforeFirstFrame = IsWindowVisible(GetAncestor(m_view, GA_ROOT));
        auto callback = std::exchange(m_nextFrame, nullptr);
        if (callback) {
            ++m_record->frameCallbacksRun;
            callback();
        }
        if (!m_options.frameEventName.empty()) {
            HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, m_options.frameEventName.c_str());
            if (event) {
                SetEvent(event);
                CloseHandle(event);
            }
        }
        if (m_options.quitAfterFirstFrame && m_record->framesRendered == 1)
            PostQuitMessage(*m_options.quitAfterFirstFrame);
    }

    FakeEngine::Options m_options;
    std::shared_ptr<FakeEngine::Record> m_record;
    HWND m_parking = nullptr;
    HWND m_view = nullptr;
    std::function<void()> m_nextFrame;
    std::vector<std::pair<std::string, std::unique_ptr<FakeRegistrar>>> m_registrars;
};

} // namespace

FakeEngine::FakeEngine() : FakeEngine(Options{}) { }

FakeEngine::FakeEngine(Options options)
    : m_options(std::move(options)), m_record(std::make_shared<Record>())
{ }

FakeEngine::~FakeEngine() = default;

std::unique_ptr<EngineViewController> FakeEngine::CreateViewController(int width, int height,
                                                                       const EngineProject &)
{
    m_explainedFailure = false;
    if (m_options.failCreation) {
        if (m_options.explainFailure) {
            std::fputs("Start-up failed: the fake engine was told to fail\n", stdout);
            std::fflush(stdout);
            m_explainedFailure = true;
        }
        return nullptr;
    }
    auto controller = std::make_unique<FakeViewController>(m_options, m_record);
    m_record->viewWidth = width;
    m_record->viewHeight = height;
    ++m_record->viewControllersCreated;
    if (!controller->Create(width, height))
        return nullptr;
    return controller;
}

unsigned FakeEngine::MonitorDpi(HMONITOR monitor) const
{
    return SystemMonitorDpi(monitor);
}

} // namespace orvanto::win32
